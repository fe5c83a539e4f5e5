#pragma once
// Decoding by content, layout normalisation and encoding by extension.
//
// Every decoded image is normalised to 8 bits per channel and to one of three layouts:
// grey (1 channel), B,G,R (3) or B,G,R,A (4). The routes work on these layouts only.

#include <opencv2/core.hpp>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

// A failure of the engine's own checks (undecodable content, unknown output format).
class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decodes the bytes by their content (never by a name) and normalises the layout.
// Throws EngineError when the content is no image the decoder knows.
cv::Mat decode_image(std::span<const std::uint8_t> bytes);

// 16-bit scaled by 1/257 (rounded), float clamped to 0..1 and scaled, grey+alpha to grey.
cv::Mat normalize_layout(const cv::Mat& decoded);

// True when `extension` (lower case, dot included) names a format the encoder writes.
bool can_encode(const std::string& extension);

// Encodes a grey or B,G,R image in the format that `extension` names, with the encoder's
// default settings. Throws EngineError for an unknown extension.
std::vector<std::uint8_t> encode_image(const cv::Mat& image, const std::string& extension);

}  // namespace engine
