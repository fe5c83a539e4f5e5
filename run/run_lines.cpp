#include "run_lines.h"

#include <new>

namespace run {

namespace {

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::bad_alloc&) {
        return "内存不足";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace

std::string error_line(std::exception_ptr error) {
    return "✗ 处理出错: " + describe(std::move(error));
}

std::string summary_line(int succeeded, int failed) {
    return "处理结果: 成功 " + std::to_string(succeeded) + " 个, 失败 " + std::to_string(failed) +
           " 个";
}

}  // namespace run
