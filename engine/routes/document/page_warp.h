#pragma once
// Resampling a page to its straightened rectangle.

#include "engine/cancel_token.h"
#include "engine/page_geometry.h"

#include <opencv2/core.hpp>

namespace engine::document {

// Where each source pixel goes: the result's size and the transform from source pixels to
// result pixels (the page's quad onto the rectangle, then the levelling rotation about the
// rectangle's centre).
struct PagePlan {
    cv::Size size;
    cv::Matx33d source_to_result;
    // With a page found and levelled, the rotation turns in pixels from beyond the
    // rectangle at its corners: desk, which takes the paper's colour instead. These undo
    // the rotation (result pixels to the rectangle's) for that test.
    bool desk_beyond = false;
    cv::Matx33d result_to_rectangle = cv::Matx33d::eye();
};

// The rectangle's aspect comes from the corners (seen through a camera centred on the
// frame), its scale from the quad's longer sides, so no part of the page is resampled below
// its photographed resolution. A thin margin inside the found border is left out. Without
// a page, the frame itself.
PagePlan page_plan(const PageGeometryFound& found, cv::Size source);

// The colour of the paper under the plan's rectangle: each channel's median over a grid
// of samples taken through the plan.
cv::Scalar paper_colour(const cv::Mat& image, const PagePlan& plan);

// `image` averaged over blocks of `factor` x `factor` pixels: the same pixels as cv::resize
// with INTER_AREA to (cols / factor, rows / factor), through area_reduced when the factor
// does not divide both sides or the samples are not 8-bit. The whole photo is read for its
// reduced copies, so the sums are vectorised and spread over the engine's threads.
cv::Mat box_reduced(const cv::Mat& image, int factor);

// One resampling (bilinear) of `image` through `plan`, in stripes of rows on the
// engine's threads; what falls outside the source, or beyond a levelled page's rectangle,
// is `paper`. Polls `cancel` per stripe.
cv::Mat warp_page(const cv::Mat& image, const PagePlan& plan, const cv::Scalar& paper,
                  const CancelToken* cancel);

}  // namespace engine::document
