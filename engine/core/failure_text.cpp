#include "engine/failure_text.h"

#include "engine/paths.h"

#include <opencv2/core.hpp>

#include <new>

namespace engine {

std::string describe_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::bad_alloc&) {
        return "内存不足";
    } catch (const std::exception& e) {
        // cv::Exception included. A file system error quotes a path's raw bytes.
        return lossy_utf8(e.what());
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace engine
