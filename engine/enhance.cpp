#include "engine/enhance.h"

#include "engine/failure_text.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/paths.h"
#include "engine/route.h"

#include <opencv2/core.hpp>

#include <exception>

namespace engine {

namespace fs = std::filesystem;

namespace {

void enhance_or_throw(const fs::path& image_path, const fs::path& output_path,
                      const RunSettings& settings) {
    const fs::path output_folder = output_path.parent_path();
    if (!output_folder.empty()) {
        fs::create_directories(output_folder);
    }
    // Each full-size buffer is released as soon as the next stage no longer needs it, so
    // a large photograph never holds the file, the source and the result all at once.
    std::vector<std::uint8_t> encoded;
    {
        cv::Mat result = run_route(decode_image(read_file(image_path)), settings);
        // The format follows the result's name alone, never the source's content or name.
        encoded = encode_image(result, lower_extension(output_path));
    }
    write_file_atomically(output_path, encoded);
}

}  // namespace

EnhanceOutcome enhance_image_file(const fs::path& image_path, const fs::path& output_path,
                                  const RunSettings& settings) {
    try {
        std::error_code ec;
        if (!fs::exists(image_path, ec)) {
            return {false, "文件不存在: " + path_to_utf8(image_path)};
        }
        enhance_or_throw(image_path, output_path, settings);
        return {true, {}};
    } catch (...) {
        return {false, describe_failure(std::current_exception())};
    }
}

}  // namespace engine
