#pragma once
// The engine's own codecs, one source file per format, each on the library made for it
// (libjpeg-turbo, libpng + zlib, libwebp, libtiff, libheif; BMP is ours). Every decoder gives the
// normalised layout directly: 8 bits per channel, grey (1), B,G,R (3) or B,G,R,A (4), the
// same pixels that OpenCV's image codecs followed by the layout normalisation give, so the
// product needs no OpenCV image-codec library (and none of the dozens it loads).
//
// A decoder reports damage (cut short, corrupt data, checksum errors) by throwing
// EngineError "无法识别的图片内容: {the decoder's own reason}"; nothing is printed.

#include "engine/image_codec.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::codec {

enum class Format { jpeg, png, webp, tiff, bmp, heif };  // heif: HEIC, HEIF and AVIF

// The format named by the leading bytes, or nothing.
std::optional<Format> sniff_format(std::span<const std::uint8_t> bytes);

// What a decoder will give, read from the header alone: the engine's ImageHeader.
using Header = ImageHeader;

// Throws EngineError "无法识别的图片内容: {reason}".
[[noreturn]] void fail_decode(const std::string& reason);

Header read_jpeg_header(std::span<const std::uint8_t> bytes);
cv::Mat decode_jpeg(std::span<const std::uint8_t> bytes);
// Decoded `reduction` (1, 2, 4 or 8) times smaller in the inverse DCT, as libjpeg scales
// (scale 1/reduction, each side rounded up); damage fails as in decode_jpeg.
cv::Mat decode_jpeg_reduced(std::span<const std::uint8_t> bytes, int reduction);
// The size libjpeg gives an image of `size` decoded `reduction` times smaller.
inline cv::Size jpeg_reduced_size(cv::Size size, int reduction) {
    return {(size.width + reduction - 1) / reduction, (size.height + reduction - 1) / reduction};
}
// The largest reduction (8, 4, 2, else 1) whose image still covers `cover` on both sides.
int jpeg_reduction_covering(cv::Size size, cv::Size cover);
std::vector<std::uint8_t> encode_jpeg(const cv::Mat& image);

Header read_png_header(std::span<const std::uint8_t> bytes);
cv::Mat decode_png(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_png(const cv::Mat& image);

Header read_webp_header(std::span<const std::uint8_t> bytes);
cv::Mat decode_webp(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_webp(const cv::Mat& image);

Header read_tiff_header(std::span<const std::uint8_t> bytes);
cv::Mat decode_tiff(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_tiff(const cv::Mat& image);

Header read_bmp_header(std::span<const std::uint8_t> bytes);
cv::Mat decode_bmp(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> encode_bmp(const cv::Mat& image);

Header read_heif_header(std::span<const std::uint8_t> bytes);
cv::Mat decode_heif(std::span<const std::uint8_t> bytes);
// HEVC for ".heic" and ".heif", AV1 for ".avif".
std::vector<std::uint8_t> encode_heif(const cv::Mat& image, const std::string& extension);

// The 8-bit B,G,R of an 8-bit C,M,Y,K sample as OpenCV's JPEG reader computes it.
inline void cmyk_to_bgr_jpeg(const std::uint8_t* cmyk, std::uint8_t* bgr) {
    const int k = cmyk[3];
    bgr[2] = static_cast<std::uint8_t>(k - ((255 - cmyk[0]) * k >> 8));
    bgr[1] = static_cast<std::uint8_t>(k - ((255 - cmyk[1]) * k >> 8));
    bgr[0] = static_cast<std::uint8_t>(k - ((255 - cmyk[2]) * k >> 8));
}

}  // namespace engine::codec
