#pragma once
// The size of a page's text, measured on the page, so that the black-and-white decision
// and the grain's smoothing follow the text rather than the frame: the same page
// photographed at 800 or 3200 pixels wide is treated alike.
//
// Ink is taken where a sample is darker than a first estimate of its paper by more than the
// page's threshold, on a few hundred sampled rows and columns. Along rows, the commonest
// length of an ink run is the stroke width (upright strokes are crossed at right angles more
// often than anything else); along columns, runs joined across gaps of a few strokes span a
// character, whose median height is the text's height.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace engine::document {

struct TextScale {
    bool found = false;    // too little ink to measure: the frame decides
    int stroke_width = 0;  // pixels, at least 1
    int text_height = 0;   // pixels, a character's height
};

// `work` is the route's 8-bit working image (1 or 3 channels); `background` its paper at
// 1/`scale` resolution; `is_ink[background * 256 + value]` the page's first decision on
// ink, non-zero for ink.
TextScale measure_text_scale(const cv::Mat& work, const cv::Mat& background, int scale,
                             const std::vector<std::uint8_t>& is_ink);

// How far from a sample the black-and-white style looks for the ink it may belong to.
int ink_radius(const TextScale& text);

}  // namespace engine::document
