#pragma once
// The enhancer route written the straightforward way, one pixel at a time: split planes,
// contrast plane by plane, sharpness plane by plane, merge. The yardstick the fast route
// is tested and benchmarked against.

#include <opencv2/core.hpp>

namespace test_support {

// Same contract and same pixels as engine::run_enhancer_route, computed the slow, obvious way.
cv::Mat enhancer_reference(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness);

}  // namespace test_support
