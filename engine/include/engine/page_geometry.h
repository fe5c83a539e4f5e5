#pragma once
// The document route's geometry stage: a photographed page is found, warped to a rectangle
// (the desk cropped away) and its text levelled; a scan without a visible page edge is only
// levelled. Everything is measured on a reduced copy; the full-resolution image is resampled
// once, the warp and the levelling rotation composed into one transform.
// When nothing is found with confidence the frame stays exactly as it is.

#include "engine/cancel_token.h"

#include <opencv2/core.hpp>

#include <array>

namespace engine {

struct PageGeometryFound {
    bool page_found = false;               // four corners found with confidence
    std::array<cv::Point2f, 4> corners{};  // top-left, top-right, bottom-right,
                                           // bottom-left, in source pixels
    double level_degrees = 0.0;            // rotation applied after the warp to level
                                           // the text, degrees, counter-clockwise
                                           // positive (as cv::getRotationMatrix2D)
};

// What the route's geometry stage decides for this (normalised, oriented) image.
PageGeometryFound measure_page_geometry(const cv::Mat& image, const CancelToken* cancel = nullptr);

// Below this the text counts as level and the frame is not resampled.
inline constexpr double min_level_degrees = 0.1;

// True when `found` changes the image at all.
bool moves_pixels(const PageGeometryFound& found);

// The page as `found` describes it: warped to a rectangle whose aspect comes from the
// corners, rotated by level_degrees, new corners filled with the paper's colour. Returns
// `image` itself (no copy) when `found` moves nothing. `cancel` is polled between stripes.
cv::Mat apply_page_geometry(const cv::Mat& image, const PageGeometryFound& found,
                            const CancelToken* cancel = nullptr);

}  // namespace engine
