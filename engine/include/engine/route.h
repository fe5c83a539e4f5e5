#pragma once
// The choice of route: one decoded image to the result image that a run encodes. The run
// and anything that shows a result ahead of a run go through here, so they agree.

#include "engine/cancel_token.h"
#include "engine/page_geometry.h"
#include "engine/settings.h"

#include <opencv2/core.hpp>

namespace engine {

// `image` is a normalised layout (grey, B,G,R or B,G,R,A). Taken by value so that a route
// may free the source early when the caller hands over its only reference. `cancel` is
// polled inside the routes' long loops (throws Cancelled). `geometry`, when given, receives
// what the document route's geometry stage found (nothing found for the other routes or
// with the page kept), for a view that draws the page's outline.
cv::Mat run_route(cv::Mat image, const RunSettings& settings, const CancelToken* cancel = nullptr,
                  PageGeometryFound* geometry = nullptr);

// True when `a` and `b` give the same pixels from the same image: only the settings the
// chosen route reads are compared (the factors for the enhancer, the page for the document
// route, the style for all).
bool same_route_result(const RunSettings& a, const RunSettings& b);

}  // namespace engine
