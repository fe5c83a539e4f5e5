#pragma once
// The slant of the text lines on a page.

#include "engine/cancel_token.h"

#include <opencv2/core.hpp>

namespace engine::document {

// The largest slant looked for, either way.
inline constexpr double max_text_slant_degrees = 20.0;

// The rotation, in degrees counter-clockwise (as cv::getRotationMatrix2D), that levels the
// text lines of `grey` (one channel, dark text on light paper, a reduced copy is enough).
// 0 when no lines of text stand out clearly: a picture without text is never turned.
double text_level_degrees(const cv::Mat& grey, const CancelToken* cancel = nullptr);

}  // namespace engine::document
