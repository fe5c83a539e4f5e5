#pragma once
// What the preview shows of one source, computed by the engine's own code: the source
// read and decoded as a run does (the same file-size and memory-budget checks, so that
// an image a run refuses cannot exhaust memory here), and the route a run would take on it. No Qt here: this
// runs on the preview's worker thread.
//
// Two sizes: a proxy that fits the view (the source decoded reduced where the format
// allows, shrunk by area averaging, the route run on the proxy), for a quick look at the
// whole picture; and full size, where the route
// runs on the whole source exactly as a run does, so that the pixels equal those a run
// writes. Full size renders the whole image, not the visible part: some routes use the
// whole image (the enhancer's contrast works about the channel mean), so a crop would
// not give a run's pixels.

#include "engine/cancel_token.h"
#include "engine/settings.h"
#include "engine/source_prefetch.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ui {

struct PreviewRequest {
    std::filesystem::path source;
    // Not empty: a result a run has written, shown as "after" instead of running the route.
    std::filesystem::path result;
    engine::RunSettings settings;
    bool full_size = false;
    cv::Size proxy_limit{1920, 1080};  // the proxy fits inside, keeping the aspect ratio
    // Polled by the route (set by the renderer): a superseded render gives up early.
    const engine::CancelToken* cancel = nullptr;
};

struct PreviewImage {
    std::uint64_t serial = 0;  // the request it answers (set by the renderer)
    bool full_size = false;    // the images are the source's own size
    std::string error;         // not empty: the failure's description, no images
    cv::Mat before;
    cv::Mat after;
    cv::Size source_size;                   // the whole source, whatever size the images have
    cv::Size result_size;                   // the whole result: the source's size unless the page
                                            // was straightened
    std::vector<cv::Point2f> page_outline;  // the page found, in source pixels (or none)
    double scale = 1.0;                     // image pixels per source pixel
    double route_seconds = 0.0;  // the route's time on these pixels (0 for a result file)
};

// Keeps the latest source as decoded and its proxy, so that a change of settings does not
// decode the file again. The proxy comes from a reduced decode (a JPEG decoded smaller in
// the DCT) and the whole source is decoded only when full size is asked for. A file
// rewritten since (other time or size) is decoded anew.
class SourceCache {
  public:
    // The decoded source, or its proxy for `limit` (of the picture stood upright by its
    // orientation when `upright`); both in stored order. They throw what the run's guarded
    // read and decode throws, and a kept source is checked against the budget of `settings`
    // again.
    const cv::Mat& full(const std::filesystem::path& source, const engine::RunSettings& settings);
    const cv::Mat& proxy(const std::filesystem::path& source, const engine::RunSettings& settings,
                         cv::Size limit, bool upright = false);
    // Of the source last decoded: its whole size (stored order) and EXIF orientation (the
    // document route applies it).
    cv::Size source_size() const { return whole_; }
    int orientation() const { return orientation_; }

  private:
    // Forgets what is kept when `source` is another file, or the file changed since.
    void follow(const std::filesystem::path& source);
    void keep(engine::StoredSource decoded);
    // Whatever is kept at the largest size that covers `size` (null when nothing does).
    const cv::Mat* covering(cv::Size size) const;

    std::filesystem::path path_;
    std::filesystem::file_time_type time_{};
    std::uintmax_t bytes_ = 0;
    cv::Size whole_;
    int channels_ = 0;
    int orientation_ = 1;
    cv::Mat full_;
    cv::Mat reduced_;  // a reduced decode, kept for the proxies it covers
    cv::Size proxy_limit_;
    cv::Mat proxy_;
};

// The size that fits `size` inside `limit` with its aspect ratio, never larger than `size`.
cv::Size proxy_size(cv::Size size, cv::Size limit);

// Renders one request; failures come back as `error`, never as an exception.
PreviewImage render_preview(const PreviewRequest& request, SourceCache& cache);

// The full-size route time that `image` suggests: measured when it is full size, else the
// proxy's time scaled by the ratio of pixel counts.
double estimated_full_seconds(const PreviewImage& image);

}  // namespace ui
