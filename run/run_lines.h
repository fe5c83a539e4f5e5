#pragma once
// Log lines that both the run and the edge of its worker thread write.

#include <exception>
#include <string>

namespace run {

// "✗ 处理出错: {text}", the text engine::describe_failure gives.
std::string error_line(std::exception_ptr error);

// "处理结果: 成功 {succeeded} 个, 失败 {failed} 个", the last log line of every run.
std::string summary_line(int succeeded, int failed);

}  // namespace run
