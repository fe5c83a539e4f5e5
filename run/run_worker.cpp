#include "run/run_worker.h"

#include "run_lines.h"

#include <exception>
#include <string>

namespace run {

namespace {

void put_quietly(RunQueue& queue, RunMessage message) noexcept {
    try {
        queue.put(std::move(message));
    } catch (...) {
    }
}

}  // namespace

void run_worker(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
                const EnhanceFunction& enhance, const OcrRunHooks& ocr_hooks) noexcept {
    // The requests are counted here too, so that the summary can still be given when
    // process_images itself fails.
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    try {
        if (inputs.ocr.kind != OutputKind::same) {
            process_images_with_ocr(inputs, queue, stop_event, ocr_hooks);
            return;
        }
        const EnhanceFunction request = enhance ? enhance : default_request();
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
            text = error_line(std::current_exception());
        } catch (...) {
        }
        put_quietly(queue, RunMessage::log(std::move(text)));
    }
    try {
        put_quietly(queue, RunMessage::log(summary_line(succeeded.load(), failed.load())));
    } catch (...) {
    }
    put_quietly(queue, RunMessage::finished());
}

}  // namespace run
