#pragma once
// The enhancer route: contrast about the channel mean, then sharpness against a 3x3
// smoothed copy, with exactly the arithmetic of the widely used Python imaging library.

#include <opencv2/core.hpp>

namespace engine {

// `image` is a normalised layout (grey, B,G,R or B,G,R,A). Returns one grey channel for
// black-and-white, else B,G,R, each colour channel enhanced on its own.
cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness);

}  // namespace engine
