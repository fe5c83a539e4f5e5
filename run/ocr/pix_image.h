#pragma once
// Where cv::Mat meets Leptonica's Pix, the image type Tesseract reads and its PDF renderer
// encodes. Leptonica keeps pixels in 32-bit words, most significant byte first.

#include <opencv2/core.hpp>

#include <memory>

struct Pix;

namespace run {

struct PixDeleter {
    void operator()(Pix* pix) const noexcept;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// 8-bit grey stays 8-bit grey; B,G,R and B,G,R,A become 32-bit RGB (alpha dropped).
PixPtr pix_from_mat(const cv::Mat& image);

// 1 bit per pixel, black where the grey level (of the luma for colour) is below 128.
PixPtr one_bit_pix_from_mat(const cv::Mat& image);

}  // namespace run
