/*
 * Produces the before and after pictures of a preview, at full size or from a reduced copy.
 * render_preview takes the stored pixels from a SourceCache, turns them upright for the document
 * route, then runs the route or reads an already written result, and hands failures back as text.
 * The cache holds one file at a time and drops everything when that file changes. Its full and
 * proxy methods return references into the cache, so a later call may replace what they refer to.
 */
#include "ui/preview_render.h"

#include "engine/failure_text.h"
#include "engine/image_codec.h"
#include "engine/memory_budget.h"
#include "engine/route.h"
#include "engine/source_prefetch.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace ui {

namespace fs = std::filesystem;

namespace {

cv::Mat shrink(const cv::Mat& image, cv::Size size) {
    if (image.size() == size) {
        return image;
    }
    cv::Mat small;
    cv::resize(image, small, size, 0.0, 0.0, cv::INTER_AREA);
    return small;
}

// Rounds each side on its own and keeps it at one or more: a 4000 x 2 strip at 0.1 becomes 400 x
// 1, not an empty size.
cv::Size scaled(cv::Size size, double factor) {
    return {std::max(1, static_cast<int>(std::lround(size.width * factor))),
            std::max(1, static_cast<int>(std::lround(size.height * factor)))};
}

// The size at full scale of a picture `scale` times smaller.
cv::Size full_scale(cv::Size size, double scale) {
    return scale == 1.0 ? size : scaled(size, 1.0 / scale);
}

// The route on `image`, timed.
cv::Mat timed_route(const cv::Mat& image, const PreviewRequest& request, double& seconds,
                    engine::PageGeometryFound* geometry) {
    const auto start = std::chrono::steady_clock::now();
    cv::Mat after = engine::run_route(image, request.settings, request.cancel, geometry);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return after;
}

void render_or_throw(const PreviewRequest& request, SourceCache& cache, PreviewImage& image) {
    // The document route stands a sideways photo upright, as a run does.
    const bool upright = request.settings.method == engine::Method::document;
    // This call loads the file, so it has to come before the orientation and the source size are
    // asked for.
    const cv::Mat& stored = request.full_size ? cache.full(request.source, request.settings)
                                              : cache.proxy(request.source, request.settings,
                                                            request.proxy_limit, upright);
    const int orientation = upright ? cache.orientation() : 1;
    const cv::Size whole = cache.source_size();
    // Orientations from 5 up swap the sides: 4000 x 3000 as stored becomes 3000 x 4000 upright.
    const cv::Size full = orientation >= 5 ? cv::Size(whole.height, whole.width) : whole;
    image.source_size = full;
    image.before = engine::oriented(stored, orientation);
    // Judged by size, not by the request's flag, so a small source whose proxy was never reduced
    // counts as full size too.
    image.full_size = image.before.size() == full;
    image.scale = static_cast<double>(image.before.cols) / static_cast<double>(full.width);
    if (request.result.empty()) {
        engine::PageGeometryFound geometry;
        image.after = timed_route(image.before, request, image.route_seconds, &geometry);
        // A route that keeps the size keeps it exactly: the copy's rounded sides would not.
        image.result_size = image.after.size() == image.before.size()
                                ? full
                                : full_scale(image.after.size(), image.scale);
        if (geometry.page_found) {
            for (const cv::Point2f& corner : geometry.corners) {
                // Corners are found in the pixels of `before`: at scale 0.25 the corner (120, 80)
                // becomes (480, 320) at full scale.
                image.page_outline.push_back(corner * static_cast<float>(1.0 / image.scale));
            }
        }
        return;
    }
    // A straightened page is smaller than its photo: shown at the same reduction.
    cv::Mat result = engine::read_and_decode(request.result, request.settings);
    image.result_size = result.size();
    // A result as large as the source takes the very size of `before`, so that rounding cannot set
    // the two a pixel apart.
    image.after = shrink(
        result, result.size() == full ? image.before.size() : scaled(result.size(), image.scale));
}

}  // namespace

// Uses error codes, so a file that cannot be examined does not stop here but goes on to the
// decoding.
void SourceCache::follow(const fs::path& source) {
    std::error_code ec;
    const auto time = fs::last_write_time(source, ec);
    const auto bytes = fs::file_size(source, ec);
    if (source == path_ && time == time_ && bytes == bytes_) {
        return;
    }
    *this = SourceCache{};
    path_ = source;
    time_ = time;
    bytes_ = bytes;
}

// whole_ is set before the comparison below, which files an unreduced image as full even when a
// reduced one was asked for.
void SourceCache::keep(engine::StoredSource decoded) {
    whole_ = decoded.whole;
    channels_ = decoded.image.channels();
    orientation_ = decoded.orientation;
    (decoded.image.size() == whole_ ? full_ : reduced_) = std::move(decoded.image);
}

// A reduced image must reach the wanted size on both sides, so that a proxy is never enlarged from
// it. Null tells the caller to decode again.
const cv::Mat* SourceCache::covering(cv::Size size) const {
    if (!full_.empty()) {
        return &full_;
    }
    if (!reduced_.empty() && reduced_.cols >= size.width && reduced_.rows >= size.height) {
        return &reduced_;
    }
    return nullptr;
}

const cv::Mat& SourceCache::full(const fs::path& source, const engine::RunSettings& settings) {
    follow(source);
    if (full_.empty()) {
        // throws before anything of the new file is kept
        keep(engine::read_and_decode_stored(source, settings));
    } else {
        // Another route may need more memory for the same source.
        engine::check_fits_budget({whole_.width, whole_.height, channels_}, bytes_, settings);
    }
    return full_;
}

const cv::Mat& SourceCache::proxy(const fs::path& source, const engine::RunSettings& settings,
                                  cv::Size limit, bool upright) {
    follow(source);
    if (whole_.empty()) {
        // The orientation is unknown until the first decoding, so the limit goes in unturned; if
        // the image then falls short of the turned limit, it is decoded again below.
        keep(engine::read_and_decode_reduced(source, settings, limit));
    } else {
        engine::check_fits_budget({whole_.width, whole_.height, channels_}, bytes_, settings);
    }
    // The limit is the upright picture's: a photo stored sideways fits it turned.
    const cv::Size stored_limit =
        upright && orientation_ >= 5 ? cv::Size(limit.height, limit.width) : limit;
    if (!proxy_.empty() && stored_limit == proxy_limit_) {
        return proxy_;
    }
    const cv::Size size = proxy_size(whole_, stored_limit);
    const cv::Mat* from = covering(size);
    if (from == nullptr) {
        keep(engine::read_and_decode_reduced(source, settings, stored_limit));
        from = covering(size);
    }
    proxy_ = shrink(from != nullptr ? *from : full(source, settings), size);
    proxy_limit_ = stored_limit;
    return proxy_;
}

cv::Size proxy_size(cv::Size size, cv::Size limit) {
    return engine::size_fitting(size, limit);
}

PreviewImage render_preview(const PreviewRequest& request, SourceCache& cache) {
    PreviewImage image;
    try {
        render_or_throw(request, cache, image);
    } catch (...) {
        // Drops fields filled before the failure, so that a failed image carries its error alone.
        image = PreviewImage{};
        image.error = engine::describe_failure(std::current_exception());
    }
    return image;
}

// Takes time to grow with the pixel count: 0.05 s on a 1000 x 1000 copy of a 4000 x 3000 source
// gives 0.6 s.
double estimated_full_seconds(const PreviewImage& image) {
    if (image.full_size || image.before.empty()) {
        return image.route_seconds;
    }
    const double pixels = static_cast<double>(image.source_size.area());
    return image.route_seconds * pixels / static_cast<double>(image.before.size().area());
}

}  // namespace ui
