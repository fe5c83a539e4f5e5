#pragma once
// The size of a page's text, measured on the page, so that every window of the document
// route follows the text rather than the frame: the same page photographed at 800 or 3200
// pixels wide is treated alike.
//
// Ink is taken wherever a sample is darker than a first, coarse estimate of its paper by
// more than the page's threshold. Along sampled rows, the commonest length of an ink run is
// the stroke width (vertical strokes are crossed at right angles more often than anything
// else); along sampled columns, runs joined across gaps of a couple of strokes give the
// height of a character, which is close to the line's.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace engine::document {

struct TextScale {
    bool found = false;    // too little ink to measure: the frame decides
    int stroke_width = 0;  // pixels, at least 1
    int text_height = 0;   // pixels, a character's height
};

// `work` is the route's 8-bit working image (1 or 3 channels); `coarse` its paper at
// 1/`scale` resolution, as estimate_background returns it; `is_ink[background * 256 +
// value]` the page's first decision on ink, non-zero for ink.
TextScale measure_text_scale(const cv::Mat& work, const cv::Mat& coarse, int scale,
                             const std::vector<std::uint8_t>& is_ink);

// The reduction factor for the paper's estimate: a character spans about eight reduced
// pixels, 1 to 8; without text, about 1/500 of the longer side.
int background_scale_for(const TextScale& text, cv::Size size);

// The closing's window in reduced pixels: wider than a character, so that every glyph,
// however dense, is filled with the paper beside it (odd, at least 3).
int closing_size_for(const TextScale& text, int scale);

}  // namespace engine::document
