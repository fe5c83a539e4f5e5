#include "run/enhance_request.h"

#include "engine/enhance.h"

namespace run {

bool enhance_text_clarity(RunQueue& queue, const std::filesystem::path& image_path,
                          const std::filesystem::path& output_path,
                          const engine::RunSettings& settings,
                          const engine::CancelToken* cancel) {
    const engine::EnhanceOutcome outcome =
        engine::enhance_image_file(image_path, output_path, settings, cancel);
    if (!outcome.ok) {
        queue.put(RunMessage::log("处理错误: " + outcome.error));
    }
    return outcome.ok;
}

}  // namespace run
