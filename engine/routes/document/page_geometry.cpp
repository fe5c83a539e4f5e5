#include "engine/page_geometry.h"

#include "area_reduction.h"
#include "engine/image_codec.h"
#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"
#include "page_finder.h"
#include "page_warp.h"
#include "text_level.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

namespace {

// The reduced copies: the text's slant is measured at about 1024 pixels on the longer
// side (fine enough for a tenth of a degree over a line), the sheet found at about 512.
constexpr int level_side = 1024;
constexpr int page_side = 512;
constexpr int min_side = 32;  // smaller frames are left as they are

// `image` reduced by the integer factor that brings its longer side to about `side`.
cv::Mat reduced(const cv::Mat& image, int side) {
    const int factor = std::max(1, (std::max(image.cols, image.rows) + side - 1) / side);
    return document::box_reduced(image, factor);
}

// `image` brought to exactly `side` pixels on its longer side (never enlarged), so that the
// finder, whose thresholds are in the copy's pixels, sees the same copy whatever the photo's
// size (an integer factor alone left a 1137-pixel photo a 284-pixel copy, on which a faint
// border on a white table was lost, while the 1600-pixel photo's 400-pixel copy kept it).
cv::Mat fitted(const cv::Mat& image, int side) {
    const int longer = std::max(image.cols, image.rows);
    if (longer <= side) {
        return image;
    }
    const double f = static_cast<double>(side) / longer;
    return document::area_reduced(
        image, cv::Size(std::max(1, static_cast<int>(std::lround(image.cols * f))),
                        std::max(1, static_cast<int>(std::lround(image.rows * f)))));
}

// Paper is bright in every channel; wood, cloth and most desks are dark in at least one.
// One pass over the pixels, in bands of rows on the engine's threads: the copy is often
// the whole photo, and splitting it into three planes first took a third of the geometry's
// time on a 2 MP photo.
cv::Mat darkest_channel(const cv::Mat& image) {
    if (image.channels() == 1) {
        return image;
    }
    cv::Mat out(image.size(), CV_8UC1);
    const int step = image.channels();
    constexpr int rows_per_band = 64;
    const int bands = (image.rows + rows_per_band - 1) / rows_per_band;
    run_bands(bands, usable_threads(), [&](int band, int) {
        const int end = std::min(image.rows, (band + 1) * rows_per_band);
        for (int y = band * rows_per_band; y < end; ++y) {
            const std::uint8_t* p = image.ptr<std::uint8_t>(y);
            std::uint8_t* o = out.ptr<std::uint8_t>(y);
            for (int x = 0; x < image.cols; ++x, p += step) {
                o[x] = std::min({p[0], p[1], p[2]});
            }
        }
    });
    return out;
}

// The copy the sheet is sought on: every photo of 1024 pixels and more gives a copy of
// exactly 512, so that the quick look's copy and the whole photo find the same page. The
// photo is reduced by whole boxes first (the last rows and columns that fill no box are left
// out: `searched` is the part the copy shows), then brought to 1024 and halved.
cv::Mat sheet_copy(const cv::Mat& image, cv::Size& searched) {
    const int factor = std::max(1, std::max(image.cols, image.rows) / level_side);
    searched = {image.cols - image.cols % factor, image.rows - image.rows % factor};
    const cv::Mat near = document::box_reduced(image(cv::Rect({0, 0}, searched)), factor);
    return reduced(fitted(darkest_channel(near), level_side), page_side);
}

// Points of a copy scaled from `from` pixels to `to` pixels (pixel centres onto centres).
cv::Point2f rescaled(cv::Point2f p, cv::Size from, cv::Size to) {
    const float sx = static_cast<float>(to.width) / static_cast<float>(from.width);
    const float sy = static_cast<float>(to.height) / static_cast<float>(from.height);
    return {(p.x + 0.5f) * sx - 0.5f, (p.y + 0.5f) * sy - 0.5f};
}

// The reduced grey page as the warp would make it, to measure its text's slant on.
cv::Mat reduced_page(const cv::Mat& small_grey, const PageGeometryFound& found, cv::Size source) {
    PageGeometryFound in_small = found;
    for (cv::Point2f& p : in_small.corners) {
        p = rescaled(p, source, small_grey.size());
    }
    in_small.level_degrees = 0.0;
    const document::PagePlan plan = document::page_plan(in_small, small_grey.size());
    cv::Mat page;
    cv::warpPerspective(small_grey, page, cv::Mat(plan.source_to_result), plan.size,
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return page;
}

}  // namespace

PageGeometryFound measure_page_geometry(const cv::Mat& image, const CancelToken* cancel) {
    PageGeometryFound found;
    if (std::min(image.cols, image.rows) < min_side) {
        return found;
    }
    throw_if_cancelled(cancel);
    const cv::Mat small = reduced(image, level_side);
    const cv::Mat small_grey = grey_of(small);
    cv::Size searched;
    const cv::Mat light = sheet_copy(image, searched);
    throw_if_cancelled(cancel);
    if (const auto quad = document::find_page(light, cancel)) {
        found.page_found = true;
        for (std::size_t i = 0; i < 4; ++i) {
            found.corners[i] = rescaled((*quad)[i], light.size(), searched);
        }
    }
    throw_if_cancelled(cancel);
    const double level = document::text_level_degrees(
        found.page_found ? reduced_page(small_grey, found, image.size()) : small_grey, cancel);
    found.level_degrees = std::fabs(level) < min_level_degrees ? 0.0 : level;
    return found;
}

bool moves_pixels(const PageGeometryFound& found) {
    return found.page_found || found.level_degrees != 0.0;
}

cv::Mat apply_page_geometry(const cv::Mat& image, const PageGeometryFound& found,
                            const CancelToken* cancel) {
    if (!moves_pixels(found) || image.empty()) {
        return image;
    }
    const document::PagePlan plan = document::page_plan(found, image.size());
    return document::warp_page(image, plan, document::paper_colour(image, plan), cancel);
}

}  // namespace engine
