#include "document_blur.h"

#include "ink_sampler.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace engine::document {

namespace {

constexpr int sampled_rows = 192;
// An edge counts when its run is at least this deep: shallower runs are grain or faint marks
// whose steepness says more about the noise than about the focus.
constexpr int min_run_depth = 24;
constexpr int edge_window = 2;  // samples either side of a run's end where its edge is sought
constexpr std::size_t min_edges = 200;
constexpr int max_percent = 200;
// A sharp print's anti-aliased edges look like a blur of about half a pixel (their steepest
// rise is 60-100 % of the ink's depth); blur beyond it is undone, and a remainder narrower
// than min_sigma is too little to sharpen.
constexpr double anti_aliasing_sigma = 0.55;
constexpr double min_sigma = 0.3;
// A step blurred by a Gaussian of width sigma rises at most depth / (sigma sqrt(2 pi)).
constexpr double rise_for_unit_sigma = 0.4;
constexpr double max_sigma = 3.0;
// The unsharp mask's amount: the first-order inverse. More (1.25, 1.5), to make up for the
// grain's smoothing too, amplified the grain that breaks thin strokes: OCR on the tune
// halves read worse (jittered CER summed over eight sets, black and white 60.0 % at 1,
// 61.3 at 1.25, 62.2 at 1.5, 61.5 at 0.75).
constexpr double sharpening = 1.0;
constexpr int rows_per_band = 64;  // the fewest rows worth a thread of their own

using Rises = std::array<std::size_t, max_percent + 1>;

// The steepest step, in per cent of `depth`, between neighbours among samples [from, to].
int steepest_rise(const std::vector<int>& v, int from, int to, int depth) {
    int steepest = 0;
    for (auto x = static_cast<std::size_t>(from); x < static_cast<std::size_t>(to); ++x) {
        steepest = std::max(steepest, std::abs(v[x + 1] - v[x]));
    }
    return std::min(max_percent, 100 * steepest / depth);
}

// Counts the edges of one row's ink runs by steepness; returns how many were counted.
std::size_t count_row_edges(const std::vector<int>& v, const std::vector<int>& paper,
                            const InkSampler& sampler, Rises& rises) {
    const int n = static_cast<int>(v.size());
    const int margin = edge_window + 2;
    const auto ink = [&](int x) {
        const auto i = static_cast<std::size_t>(x);
        return sampler.is_ink(paper[i], v[i]);
    };
    std::size_t edges = 0;
    for (int x = margin; x < n - margin;) {
        if (!ink(x)) {
            ++x;
            continue;
        }
        const int start = x;
        int darkest = 255;
        for (; x < n - margin && ink(x); ++x) {
            darkest = std::min(darkest, v[static_cast<std::size_t>(x)]);
        }
        if (x >= n - margin) {
            break;  // cut by the frame
        }
        const int end = x - 1;
        const int depth = paper[static_cast<std::size_t>(start)] - darkest;
        if (depth < min_run_depth) {
            continue;
        }
        ++rises[static_cast<std::size_t>(
            steepest_rise(v, start - edge_window - 1, start + 1, depth))];
        ++rises[static_cast<std::size_t>(steepest_rise(v, end - 1, end + edge_window + 1, depth))];
        edges += 2;
    }
    return edges;
}

}  // namespace

EdgeBlur measure_edge_blur(const cv::Mat& work, const cv::Mat& background, int scale,
                           const std::vector<std::uint8_t>& is_ink) {
    const InkSampler sampler(work, background, scale, is_ink.data());
    Rises rises{};
    std::size_t edges = 0;
    std::vector<int> values(static_cast<std::size_t>(work.cols));
    std::vector<int> paper(values.size());
    const int step = std::max(1, work.rows / sampled_rows);
    for (int y = step / 2; y < work.rows; y += step) {
        for (int x = 0; x < work.cols; ++x) {
            values[static_cast<std::size_t>(x)] = sampler.value(x, y);
            paper[static_cast<std::size_t>(x)] = sampler.paper(x, y);
        }
        edges += count_row_edges(values, paper, sampler, rises);
    }
    EdgeBlur blur;
    if (edges < min_edges) {
        return blur;
    }
    std::size_t seen = 0;
    int median = 0;
    while (seen + rises[static_cast<std::size_t>(median)] < (edges + 1) / 2) {
        seen += rises[static_cast<std::size_t>(median)];
        ++median;
    }
    // The blur beyond a sharp print's own anti-aliasing (Gaussian widths add in squares).
    const double sigma = std::min(max_sigma, 100 * rise_for_unit_sigma / std::max(1, median));
    const double excess = sigma * sigma - anti_aliasing_sigma * anti_aliasing_sigma;
    if (excess < min_sigma * min_sigma) {
        return blur;
    }
    blur.blurred = true;
    blur.sigma = std::sqrt(excess);
    return blur;
}

cv::Mat sharpen_defocus(const cv::Mat& image, const EdgeBlur& blur) {
    if (!blur.blurred) {
        return image;
    }
    cv::Mat spread;
    cv::GaussianBlur(image, spread, cv::Size(), blur.sigma, blur.sigma, cv::BORDER_REPLICATE);
    // The library's weighted sum runs on one thread; it is the same sum sample by sample, so
    // bands of rows give the same pixels.
    cv::Mat out(image.size(), image.type());
    const int bands = std::max(1, std::min(image.rows / rows_per_band, usable_threads()));
    run_bands(bands, usable_threads(), [&](int band, int /*worker*/) {
        const cv::Range rows(image.rows * band / bands, image.rows * (band + 1) / bands);
        cv::Mat into = out.rowRange(rows);
        cv::addWeighted(image.rowRange(rows), 1.0 + sharpening, spread.rowRange(rows), -sharpening,
                        0.0, into);
    });
    return out;
}

}  // namespace engine::document
