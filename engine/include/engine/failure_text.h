#pragma once
// How a failure of one image reads wherever it is reported (a run's log, the preview).

#include <exception>
#include <string>

namespace engine {

// The description of `failure`: the exception's own text, a fixed Chinese text for lack
// of memory, "未知错误" for anything that is no std::exception.
std::string describe_failure(std::exception_ptr failure);

}  // namespace engine
