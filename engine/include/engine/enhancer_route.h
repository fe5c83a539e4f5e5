#pragma once
// The enhancer route: contrast about the channel mean, then sharpness against a 3x3
// smoothed copy, with exactly the arithmetic of the widely used Python imaging library.

#include "engine/cancel_token.h"
#include "engine/enhancer_isa.h"

#include <opencv2/core.hpp>

#include <optional>

namespace engine {

// `image` is a normalised layout (grey, B,G,R or B,G,R,A). Returns one grey channel for
// black-and-white, else B,G,R, each colour channel enhanced on its own.
cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness);

// How the route runs; the pixels never depend on it.
struct EnhancerExecution {
    std::optional<enhancer::Isa> isa;     // empty: the widest the CPU offers
    int threads = 0;                      // 0: chosen from the image size and the cores
    const CancelToken* cancel = nullptr;  // polled every few rows; throws Cancelled
};

cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness, const EnhancerExecution& execution);

}  // namespace engine
