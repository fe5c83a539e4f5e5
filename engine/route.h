#pragma once
// The one choice of route for a decoded image. Runs, the command line and the preview all
// go through it, so a preview at full size shows exactly the pixels a run writes.

#include "engine/settings.h"

#include <opencv2/core.hpp>

namespace engine {

// `image` is a normalised layout (see image_codec.h). Taken by value: a caller that hands
// over its only reference lets the route free the source early.
cv::Mat run_route(cv::Mat image, const RunSettings& settings);

}  // namespace engine
