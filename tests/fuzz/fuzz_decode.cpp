// Any bytes through the header reader and the decoder chosen by the leading bytes. A
// failure must be an EngineError; anything else (a sanitizer report, another exception, a
// header that disagrees with the decoded image, a round trip that changes a pixel) aborts.
//
// The decoder runs only when the header's size and the decoder's own buffers stay under a
// cap, as the memory budget keeps them in the product. Small images are then written in
// every lossless format and read back.

#include "engine/image_codec.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

constexpr std::uint64_t max_decode_bytes = std::uint64_t{256} << 20;
constexpr std::uint64_t max_round_trip_pixels = 64 * 64;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "fuzz_decode: %s\n", what);
    std::abort();
}

bool within_cap(const engine::ImageHeader& h) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
    return pixels * static_cast<std::uint64_t>(h.channels) + h.decode_scratch_bytes <=
           max_decode_bytes;
}

// The image as the format keeps it: BMP drops alpha, WebP stores grey as colour.
cv::Mat as_kept(const cv::Mat& image, int channels) {
    if (image.channels() == channels) {
        return image;
    }
    cv::Mat out;
    if (image.channels() == 1 && channels == 3) {
        cv::merge(std::vector<cv::Mat>{image, image, image}, out);
    } else if (image.channels() == 4 && channels == 3) {
        out.create(image.size(), CV_8UC3);
        cv::mixChannels(image, out, std::vector<int>{0, 0, 1, 1, 2, 2});
    } else {
        fault("a round trip changed the channel count");
    }
    return out;
}

void round_trip(const cv::Mat& image) {
    for (const char* ext : {".png", ".tiff", ".bmp", ".webp"}) {
        const std::vector<std::uint8_t> bytes = engine::encode_image(image, ext);
        const cv::Mat back = engine::decode_image(bytes);
        const cv::Mat kept = as_kept(image, back.channels());
        if (back.size() != image.size() || back.type() != kept.type() ||
            cv::norm(back, kept, cv::NORM_INF) != 0) {
            std::fprintf(stderr, "fuzz_decode: %s round trip differs (%dx%d, %d channels)\n", ext,
                         image.cols, image.rows, image.channels());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    engine::ImageHeader header;
    try {
        header = engine::read_image_header(bytes);
    } catch (const engine::EngineError&) {
        return 0;
    }
    if (header.width <= 0 || header.height <= 0 ||
        (header.channels != 1 && header.channels != 3 && header.channels != 4)) {
        fault("the header reader gave an impossible header");
    }
    if (!within_cap(header)) {
        return 0;
    }
    cv::Mat image;
    try {
        image = engine::decode_image(bytes);
    } catch (const engine::EngineError&) {
        return 0;
    }
    if (image.cols != header.width || image.rows != header.height ||
        image.channels() != header.channels || image.depth() != CV_8U) {
        fault("the decoded image disagrees with the header");
    }
    if (image.total() <= max_round_trip_pixels) {
        round_trip(image);
    }
    return 0;
}
