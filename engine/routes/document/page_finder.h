#pragma once
// Finding a photographed page: the four corners of the sheet against whatever it lies on.

#include "engine/cancel_token.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace engine::document {

// Top-left, top-right, bottom-right, bottom-left.
using Quad = std::array<cv::Point2f, 4>;

// `light` is a reduced one-channel copy in which paper is bright (for colour photos the
// darkest of the three channels, so that wood and cloth stay dark). Returns the page's
// corners in `light`'s pixels, some possibly beyond its frame when the page is partly out
// of it, or nothing unless exactly one page is found with confidence.
std::optional<Quad> find_page(const cv::Mat& light, const CancelToken* cancel = nullptr);

}  // namespace engine::document
