#pragma once
// The straightforward one-pixel-at-a-time enhancer route: split planes, contrast plane by
// plane, sharpness plane by plane, merge. Kept as the yardstick for the fast route.

#include <opencv2/core.hpp>

namespace engine {

// Same contract and same pixels as run_enhancer_route, computed the slow, obvious way.
cv::Mat run_enhancer_route_scalar(const cv::Mat& image, bool black_and_white, double contrast,
                                  double sharpness);

}  // namespace engine
