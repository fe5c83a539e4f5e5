#include "engine/failure_text.h"

#include <opencv2/core.hpp>

#include <new>

namespace engine {

std::string describe_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const cv::Exception& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "内存不足，无法处理这张图片";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace engine
