#include "engine/enhance.h"

#include "engine/failure_text.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/paths.h"
#include "engine/route.h"
#include "engine/source_prefetch.h"

#include <opencv2/core.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace engine {

namespace fs = std::filesystem;

namespace {

// The result's format, checked whole: the encoder would take "a.png_old" for PNG.
std::string checked_format_extension(const fs::path& output_path) {
    const std::string extension = format_extension(output_path);
    if (!is_plain_extension(extension)) {
        throw EngineError("不支持的输出格式: \"" + extension + "\"");
    }
    return extension;
}

void enhance_or_throw(const fs::path& image_path, const fs::path& output_path,
                      const RunSettings& settings, const CancelToken* cancel,
                      SourceReadAhead* read_ahead_of_run, cv::Mat* keep_result) {
    const fs::path output_folder = output_path.parent_path();
    if (!output_folder.empty()) {
        fs::create_directories(output_folder);
    }
    // Each full-size buffer is released as soon as the next stage no longer needs it, so
    // a large photograph never holds the file, the source and the result all at once.
    std::vector<std::uint8_t> encoded;
    {
        std::optional<cv::Mat> read_ahead;
        if (read_ahead_of_run != nullptr) {
            read_ahead = read_ahead_of_run->take(image_path, settings);
        }
        cv::Mat source =
            read_ahead ? std::move(*read_ahead) : read_and_decode(image_path, settings);
        read_ahead.reset();
        throw_if_cancelled(cancel);
        cv::Mat result = run_route(std::move(source), settings, cancel);
        throw_if_cancelled(cancel);
        if (keep_result != nullptr) {
            *keep_result = result;
            if (output_path.empty()) {
                return;
            }
        }
        // The format follows the result's name alone, never the source's content or name.
        encoded = encode_image(result, checked_format_extension(output_path));
    }
    throw_if_cancelled(cancel);
    if (read_ahead_of_run != nullptr) {
        read_ahead_of_run->decode_beside();  // the write waits on the disk
    }
    write_file_atomically(output_path, encoded, cancel);
}

EnhanceOutcome enhance_file(const fs::path& image_path, const fs::path& output_path,
                            const RunSettings& settings, const CancelToken* cancel,
                            SourceReadAhead* read_ahead, cv::Mat* keep_result) {
    try {
        throw_if_cancelled(cancel);
        std::error_code ec;
        const bool exists = fs::exists(image_path, ec);
        if (ec) {
            // Not a missing file: a folder on the way that cannot be searched, a link loop...
            return {false,
                    "无法访问文件: " + path_to_utf8(image_path) + ": " + lossy_utf8(ec.message())};
        }
        if (!exists) {
            return {false, "文件不存在: " + path_to_utf8(image_path)};
        }
        enhance_or_throw(image_path, output_path, settings, cancel, read_ahead, keep_result);
        return {true, {}};
    } catch (const Cancelled& e) {
        return {false, e.what(), true};
    } catch (...) {
        return {false, describe_failure(std::current_exception())};
    }
}

}  // namespace

EnhanceOutcome enhance_image_file(const fs::path& image_path, const fs::path& output_path,
                                  const RunSettings& settings, const CancelToken* cancel,
                                  SourceReadAhead* read_ahead) {
    return enhance_file(image_path, output_path, settings, cancel, read_ahead, nullptr);
}

EnhanceOutcome enhance_image_file(const fs::path& image_path, const fs::path& output_path,
                                  const RunSettings& settings, const CancelToken* cancel,
                                  cv::Mat& result) {
    return enhance_file(image_path, output_path, settings, cancel, nullptr, &result);
}

}  // namespace engine
