#pragma once
// The OpenCV route: adaptive threshold, non-local-means denoise, 3x3 sharpening.

#include "engine/cancel_token.h"

#include <opencv2/core.hpp>

namespace engine {

// `image` is a normalised layout (grey, B,G,R or B,G,R,A). Returns one grey channel for
// black-and-white, else B,G,R (the encoder's channel order). Taken by value: when the
// caller hands over its only reference, the source is freed before the denoiser runs.
// `cancel` is polled between the library calls and inside the denoiser's loops.
cv::Mat run_opencv_route(cv::Mat image, bool black_and_white, const CancelToken* cancel = nullptr);

}  // namespace engine
