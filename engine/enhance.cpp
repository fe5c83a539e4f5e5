#include "engine/enhance.h"

#include "engine/enhancer_route.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/memory_budget.h"
#include "engine/opencv_route.h"
#include "engine/paths.h"

#include <opencv2/core.hpp>

#include <exception>
#include <new>
#include <utility>

namespace engine {

namespace fs = std::filesystem;

namespace {

// The file, read whole only when it is below the size limit, and decoded only when its
// header says the route will fit in the memory budget.
cv::Mat read_and_decode(const fs::path& image_path, const RunSettings& settings) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(image_path, ec);
    if (!ec) {
        check_file_size(size);
    }
    const std::vector<std::uint8_t> bytes = read_file(image_path);
    check_fits_budget(read_image_header(bytes), bytes.size(), settings);
    return decode_image(bytes);
}

cv::Mat run_route(cv::Mat image, const RunSettings& settings) {
    const bool bw = is_black_and_white(settings);
    if (uses_enhancer_route(settings)) {
        return run_enhancer_route(image, bw, settings.contrast, settings.sharpness);
    }
    return run_opencv_route(std::move(image), bw);
}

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
        cv::Mat result = run_route(read_and_decode(image_path, settings), settings);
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
    } catch (const cv::Exception& e) {
        return {false, e.what()};
    } catch (const std::bad_alloc&) {
        return {false, "内存不足，无法处理这张图片"};
    } catch (const std::exception& e) {
        return {false, e.what()};
    } catch (...) {
        return {false, "未知错误"};
    }
}

}  // namespace engine
