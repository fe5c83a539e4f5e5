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

// The route on `image`, timed.
cv::Mat timed_route(const cv::Mat& image, const PreviewRequest& request, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    cv::Mat after = engine::run_route(image, request.settings, request.cancel);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return after;
}

void render_or_throw(const PreviewRequest& request, SourceCache& cache, PreviewImage& image) {
    const cv::Mat& full = cache.full(request.source, request.settings);
    image.source_size = full.size();
    image.before = request.full_size
                       ? full
                       : cache.proxy(request.source, request.settings, request.proxy_limit);
    image.full_size = image.before.size() == full.size();
    image.scale = static_cast<double>(image.before.cols) / static_cast<double>(full.cols);
    if (request.result.empty()) {
        image.after = timed_route(image.before, request, image.route_seconds);
        return;
    }
    cv::Mat result = engine::read_and_decode(request.result, request.settings);
    if (result.size() != full.size()) {
        throw engine::EngineError("结果图片与原图尺寸不同");
    }
    image.after = shrink(result, image.before.size());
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
        full_ = engine::read_and_decode(source, settings);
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
