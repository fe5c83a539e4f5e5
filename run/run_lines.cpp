/*
 * Formats the shared log lines as UTF-8 text; posting them is left to the callers.
 */
#include "run_lines.h"

#include "engine/failure_text.h"

namespace run {

std::string error_line(std::exception_ptr error) {
    return "✗ 处理出错: " + engine::describe_failure(std::move(error));
}

std::string summary_line(int succeeded, int failed) {
    return "处理结果: 成功 " + std::to_string(succeeded) + " 个, 失败 " + std::to_string(failed) +
           " 个";
}

}  // namespace run
