#pragma once
// Defocus, for the document route. A defocused page's strokes are spread wider and lighter
// than they were printed: cut at half their depth they come out bold, and the gaps between
// them close. The blur is measured from how steeply the ink's edges rise, relative to the
// ink's depth, on a few hundred sampled rows; the part of it beyond a sharp print's own
// anti-aliasing is undone by an unsharp mask of that width before ink is decided, so that
// strokes regain their depth and width. The mask's width follows the measured blur (an
// excess too narrow to matter is left alone): the same page at twice the size is sharpened
// twice as wide.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace engine::document {

struct EdgeBlur {
    bool blurred = false;  // too few edges, or edges as steep as a sharp print's: untouched
    double sigma = 0;      // the blur beyond the anti-aliasing, in pixels, where `blurred`
};

// `work` is the route's 8-bit working image; `background` its paper at 1/`scale`
// resolution; `is_ink[background * 256 + value]` the page's first decision on ink.
EdgeBlur measure_edge_blur(const cv::Mat& work, const cv::Mat& background, int scale,
                           const std::vector<std::uint8_t>& is_ink);

// `image` with its defocus partly undone: an unsharp mask of the blur's width.
cv::Mat sharpen_defocus(const cv::Mat& image, const EdgeBlur& blur);

}  // namespace engine::document
