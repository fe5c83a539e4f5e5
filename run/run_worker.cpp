#include "run/run_worker.h"

#include "run/enhance_request.h"

#include <exception>
#include <new>
#include <string>

namespace run {

namespace {

void put_quietly(RunQueue& queue, RunMessage message) noexcept {
    try {
        queue.put(std::move(message));
    } catch (...) {
    }
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "内存不足";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace

void run_worker(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
                const EnhanceFunction& enhance) noexcept {
    // The requests are counted here too, so that the summary can still be given when
    // process_images itself fails.
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    try {
        const EnhanceFunction request =
            enhance ? enhance
                    : EnhanceFunction([](RunQueue& q, const std::filesystem::path& image,
                                         const std::filesystem::path& output,
                                         const engine::RunSettings& settings) {
                          return enhance_text_clarity(q, image, output, settings);
                      });
        const EnhanceFunction counted = [&](RunQueue& q, const std::filesystem::path& image,
                                            const std::filesystem::path& output,
                                            const engine::RunSettings& settings) {
            bool ok = false;
            try {
                ok = request(q, image, output, settings);
            } catch (...) {
                ++failed;
                throw;
            }
            ++(ok ? succeeded : failed);
            return ok;
        };
        process_images(inputs, queue, stop_event, counted);
        return;
    } catch (...) {
        std::string text;
        try {
            text = "✗ 处理出错: " + describe(std::current_exception());
        } catch (...) {
        }
        put_quietly(queue, RunMessage::log(std::move(text)));
    }
    try {
        put_quietly(queue, RunMessage::log("处理结果: 成功 " + std::to_string(succeeded.load()) +
                                           " 个, 失败 " + std::to_string(failed.load()) + " 个"));
    } catch (...) {
    }
    put_quietly(queue, RunMessage::finished());
}

}  // namespace run
