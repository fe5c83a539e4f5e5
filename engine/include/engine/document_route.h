#pragma once
// The document route: makes a page's text clearer than the source.
//
//   1. the light is flattened: each pixel is taken relative to the paper's brightness
//      under it (estimated at reduced resolution, with windows sized from the text's
//      measured stroke width and height), so fall-off, shadows, vignetting and yellowed
//      paper become white paper at any resolution;
//   2. the grain is smoothed before any decision on ink, as strongly as the page's own
//      grain asks for, so it never becomes speckle;
//   3. "bw": ink below a threshold taken from the page (Otsu's, kept clear of the grain)
//      becomes black, everything else white; "color": every channel against its own paper,
//      then one tone curve that whitens the paper and darkens the ink, so coloured ink,
//      stamps and highlighter keep their hue.
// Integer arithmetic (Otsu's split in double, summed in a fixed order): the same pixels on
// every machine and thread count. The contrast and sharpness factors do not apply.

#include "engine/cancel_token.h"

#include <opencv2/core.hpp>

namespace engine {

// `image` is a normalised layout (grey, B,G,R or B,G,R,A). Returns one grey channel for
// black-and-white, else B,G,R.
// `cancel` is polled before every stripe of rows (throws Cancelled).
cv::Mat run_document_route(const cv::Mat& image, bool black_and_white,
                           const CancelToken* cancel = nullptr);

}  // namespace engine
