#pragma once
// Non-local-means denoising with a 7x7 template and a 21x21 search window, computing the
// same numbers as OpenCV's fastNlMeansDenoising / fastNlMeansDenoisingColored.

#include <opencv2/core.hpp>

namespace engine {

// `src`: CV_8UC1 or CV_8UC2. Pixel-identical to cv::fastNlMeansDenoising(src, dst, h, 7, 21)
// (for two channels, to the library's internal two-channel call that the coloured
// denoiser makes on the a,b planes).
cv::Mat nlm_denoise(const cv::Mat& src, float h);

// `bgr`: CV_8UC3. Pixel-identical to cv::fastNlMeansDenoisingColored(bgr, dst, h, h_color, 7, 21).
cv::Mat nlm_denoise_colored(const cv::Mat& bgr, float h, float h_color);

}  // namespace engine
