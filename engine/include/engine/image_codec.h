#pragma once
// Decoding by content, layout normalisation and encoding by extension.
//
// Every decoded image is normalised to 8 bits per channel and to one of three layouts:
// grey (1 channel), B,G,R (3) or B,G,R,A (4). The routes work on these layouts only.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A failure of the engine's own checks (undecodable content, unknown output format).
class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What decoding will give, read from the header alone (no pixel is decoded).
struct ImageHeader {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1, 3 or 4 after normalisation
    // What the decoder holds beside the image it gives (its own and its library's buffers
    // for this file's format and sample type), for the memory budget.
    std::uint64_t decode_scratch_bytes = 0;
};

// Recognises the format (JPEG, PNG, WebP, TIFF, BMP, HEIC/HEIF/AVIF) by the content and reads its header.
// Throws EngineError "无法识别的图片内容: {reason}" as decode_image does.
ImageHeader read_image_header(std::span<const std::uint8_t> bytes);

// Decodes the bytes by their content (never by a name) into the normalised layout; the
// first frame or page of a multi-image file. Throws EngineError "无法识别的图片内容:
// {the decoder's reason}" for unknown, damaged or cut-short content.
cv::Mat decode_image(std::span<const std::uint8_t> bytes);

// A quick look at the bytes: decoded as small as the format allows cheaply while still
// covering `cover` (JPEG: scaled in the inverse DCT by 1/2, 1/4 or 1/8, the largest of them
// whose image covers it on both sides); other formats are decoded whole. The image's size
// over the header's tells the scale. Failures as in decode_image.
cv::Mat decode_image_reduced(std::span<const std::uint8_t> bytes, cv::Size cover);

// The EXIF orientation (1..8) the file's bytes carry: JPEG, PNG and WebP; 1 (stored upright)
// when there is none or it cannot be read. Only the document route applies it.
int read_orientation(std::span<const std::uint8_t> bytes);

// `image` turned and mirrored as `orientation` asks, so that it stands upright; the image
// itself (no copy) for 1 or any value outside 2..8.
cv::Mat oriented(const cv::Mat& image, int orientation);

// 16-bit keep the high byte, float clamped to 0..1 and scaled, grey+alpha to grey. The
// decoders give this layout directly; the function states the rule for any cv::Mat.
cv::Mat normalize_layout(const cv::Mat& decoded);

// The grey of a normalised layout: the image itself when it is grey already, else its
// luma (alpha ignored).
cv::Mat grey_of(const cv::Mat& image);

// The extensions (lower case, dot included) that mark a file as an image to enhance when
// a folder is searched.
inline constexpr std::array<std::string_view, 9> image_extensions = {
    ".jpg", ".jpeg", ".png", ".bmp", ".tiff", ".webp", ".heic", ".heif", ".avif"};

// True when `extension` (lower case, dot included) is one of `image_extensions`.
bool is_image_extension(std::string_view extension);

// True when `extension` (lower case, dot included) names a format the encoder writes: the
// image extensions and ".tif".
bool can_encode(const std::string& extension);

// Encodes an 8-bit grey, B,G,R or B,G,R,A image in the format that `extension` names,
// decoding to the pixels OpenCV's writer gives with its defaults (JPEG quality 95, PNG and
// WebP lossless); HEIC/HEIF and AVIF lossy at quality 90. Throws EngineError for an unknown extension.
std::vector<std::uint8_t> encode_image(const cv::Mat& image, const std::string& extension);

}  // namespace engine
