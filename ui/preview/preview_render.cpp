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
    const cv::Mat& stored = cache.full(request.source, request.settings);
    // The document route stands a sideways photo upright, as a run does.
    const int orientation =
        request.settings.method == engine::Method::document ? cache.orientation() : 1;
    const cv::Size full = orientation >= 5 ? cv::Size(stored.rows, stored.cols) : stored.size();
    image.source_size = full;
    image.before = engine::oriented(
        request.full_size ? stored
                          : cache.proxy(request.source, request.settings, request.proxy_limit),
        orientation);
    image.full_size = image.before.size() == full;
    image.scale = static_cast<double>(image.before.cols) / static_cast<double>(full.width);
    if (request.result.empty()) {
        engine::PageGeometryFound geometry;
        image.after = timed_route(image.before, request, image.route_seconds, &geometry);
        image.result_size = full_scale(image.after.size(), image.scale);
        if (geometry.page_found) {
            for (const cv::Point2f& corner : geometry.corners) {
                image.page_outline.push_back(corner * static_cast<float>(1.0 / image.scale));
            }
        }
        return;
    }
    // A straightened page is smaller than its photo: shown at the same reduction.
    cv::Mat result = engine::read_and_decode(request.result, request.settings);
    image.result_size = result.size();
    image.after = shrink(
        result, result.size() == full ? image.before.size() : scaled(result.size(), image.scale));
}

}  // namespace

const cv::Mat& SourceCache::full(const fs::path& source, const engine::RunSettings& settings) {
    std::error_code ec;
    const auto time = fs::last_write_time(source, ec);
    const auto bytes = fs::file_size(source, ec);
    if (full_.empty() || source != path_ || time != time_ || bytes != bytes_) {
        full_.release();
        proxy_.release();
        // throws before the cache takes the new name
        engine::StoredSource decoded = engine::read_and_decode_stored(source, settings);
        full_ = std::move(decoded.image);
        orientation_ = decoded.orientation;
        path_ = source;
        time_ = time;
        bytes_ = bytes;
    } else {
        // Another route may need more memory for the same source.
        engine::check_fits_budget({full_.cols, full_.rows, full_.channels()}, bytes_, settings);
    }
    return full_;
}

const cv::Mat& SourceCache::proxy(const fs::path& source, const engine::RunSettings& settings,
                                  cv::Size limit) {
    const cv::Mat& whole = full(source, settings);
    if (proxy_.empty() || limit != proxy_limit_) {
        proxy_ = shrink(whole, proxy_size(whole.size(), limit));
        proxy_limit_ = limit;
    }
    return proxy_;
}

cv::Size proxy_size(cv::Size size, cv::Size limit) {
    if (size.width <= limit.width && size.height <= limit.height) {
        return size;
    }
    const double factor = std::min(static_cast<double>(limit.width) / size.width,
                                   static_cast<double>(limit.height) / size.height);
    return {std::max(1, static_cast<int>(std::lround(size.width * factor))),
            std::max(1, static_cast<int>(std::lround(size.height * factor)))};
}

PreviewImage render_preview(const PreviewRequest& request, SourceCache& cache) {
    PreviewImage image;
    try {
        render_or_throw(request, cache, image);
    } catch (...) {
        image = PreviewImage{};
        image.error = engine::describe_failure(std::current_exception());
    }
    return image;
}

double estimated_full_seconds(const PreviewImage& image) {
    if (image.full_size || image.before.empty()) {
        return image.route_seconds;
    }
    const double pixels = static_cast<double>(image.source_size.area());
    return image.route_seconds * pixels / static_cast<double>(image.before.size().area());
}

}  // namespace ui
