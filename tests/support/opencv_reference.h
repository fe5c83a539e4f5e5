#pragma once
// The OpenCV route written out with the library's own calls, denoise included: the
// yardstick the engine's route is tested and benchmarked against.

#include <opencv2/core.hpp>

namespace test_support {

// The route's adaptive threshold of one grey plane.
cv::Mat opencv_reference_threshold(const cv::Mat& grey);

// Black-and-white from grey or B,G,R: threshold, fastNlMeansDenoising, 3x3 sharpening.
cv::Mat opencv_reference_bw(const cv::Mat& bgr_or_grey);

// Colour from B,G,R: Y thresholded in Y,Cr,Cb, fastNlMeansDenoisingColored on those planes
// as if they were B,G,R, back to B,G,R, 3x3 sharpening.
cv::Mat opencv_reference_colour(const cv::Mat& bgr);

}  // namespace test_support
