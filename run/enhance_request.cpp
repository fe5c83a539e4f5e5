/*
 * Runs one image through the engine and posts a failed outcome's error text to the run queue; the
 * bool form only forwards to the outcome form, so both report a failure the same way.
 */
#include "run/enhance_request.h"

#include "engine/enhance.h"

namespace run {

engine::EnhanceOutcome enhance_and_report(RunQueue& queue, const std::filesystem::path& image_path,
                                          const std::filesystem::path& output_path,
                                          const engine::RunSettings& settings,
                                          const engine::CancelToken* cancel,
                                          engine::SourceReadAhead* read_ahead) {
    engine::EnhanceOutcome outcome =
        engine::enhance_image_file(image_path, output_path, settings, cancel, read_ahead);
    // Success posts nothing here. On failure the message is queued before the outcome is returned,
    // so a caller that also queued outcome.error would show it twice.
    if (!outcome.ok) {
        queue.put(RunMessage::log("处理错误: " + outcome.error));
    }
    return outcome;
}

bool enhance_text_clarity(RunQueue& queue, const std::filesystem::path& image_path,
                          const std::filesystem::path& output_path,
                          const engine::RunSettings& settings, const engine::CancelToken* cancel,
                          engine::SourceReadAhead* read_ahead) {
    return enhance_and_report(queue, image_path, output_path, settings, cancel, read_ahead).ok;
}

}  // namespace run
