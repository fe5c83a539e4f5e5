#pragma once
// How a failure reads wherever it is reported (a request's line, a run's edge, the
// preview): the one place that turns an exception into text.

#include <exception>
#include <string>

namespace engine {

// The description of `failure`: the exception's own text made valid UTF-8, "内存不足" for
// lack of memory, "未知错误" for anything that is no std::exception.
std::string describe_failure(std::exception_ptr failure);

}  // namespace engine
