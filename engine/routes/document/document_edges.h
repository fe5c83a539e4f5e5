#pragma once
// The soft outer edge of the document route's ink.
//
// The route's ink comes out with crisp edges, as flattened light and a steep tone curve make
// it. A reader, a screen's font rendering and OCR engines all expect the edge of print to
// fade over about a pixel, as a scanner's optics make it: on crisp, large strokes Tesseract
// reads whole lines of Chinese as Latin letters. So each final sample is taken as the darker
// of itself and its binomially smoothed neighbourhood: ink stays as dark as it was, paper
// beside a stroke gets a light fringe, and no sample is ever lightened, so no stroke thins;
// paper beside a straight edge stays lighter than mid grey, so the share of ink (samples
// below it) grows only where a gap between strokes is a pixel or two wide.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace engine::document {

// How many rows and columns on each side the fringe reaches: a 5x5 binomial. Tesseract read
// the benchmark's tuning pages better with each wider fringe tried (none, 3x3, 5x5).
constexpr int fringe_reach = 2;

// Writes result rows [first, end) from `rows`, which holds the unsoftened final rows
// [top, bottom) of the whole image (top <= first - reach or 0, bottom >= end + reach or the
// image's height), `samples` values each; `reach` 1 or 2. `scratch` and `smoothed` are
// reused between calls.
void soften_rows(const std::uint8_t* rows, int top, int bottom, int first, int end, int samples,
                 int channels, int reach, cv::Mat& result, std::vector<std::uint16_t>& scratch,
                 std::vector<std::uint8_t>& smoothed);

}  // namespace engine::document
