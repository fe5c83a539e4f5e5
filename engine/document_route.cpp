#include "engine/document_route.h"

#include "engine/document_background.h"
#include "engine/document_tone.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

namespace {

using document::BackgroundRows;
using document::PageTones;
using document::PageHistogram;
using document::ToneTable;

// Smoothing of the grain: none, 3x3 binomial or 5x5 binomial. Chosen from the grain
// measured on the raw page, in 1/16 grey levels.
enum class Smoothing { none, binomial3, binomial5 };
constexpr int light_grain = 24;  // below 1.5 levels: clean enough to leave untouched
constexpr int heavy_grain = 64;  // from 4 levels on: the wider kernel
// Statistics are taken on every fourth row: plenty of samples, a quarter of the work.
constexpr int statistics_row_step = 4;
constexpr int rows_per_stripe = 32;

Smoothing smoothing_for(int grain) {
    if (grain < light_grain) {
        return Smoothing::none;
    }
    return grain < heavy_grain ? Smoothing::binomial3 : Smoothing::binomial5;
}

// The route's working image: grey for black-and-white, else the source with its first
// one or three channels in use (a grey source in colour is widened only at the end).
struct WorkImage {
    cv::Mat pixels;
    int used_channels;
};

WorkImage working_image(const cv::Mat& image, bool black_and_white) {
    if (image.channels() == 1) {
        return {image, 1};
    }
    if (black_and_white) {
        cv::Mat grey;
        cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
        return {grey, 1};
    }
    return {image, 3};
}

// The first `used` channels of `image` as a compact 1- or 3-channel image (a view when
// nothing needs dropping).
cv::Mat used_channels_of(const WorkImage& work) {
    if (work.pixels.channels() == work.used_channels) {
        return work.pixels;
    }
    cv::Mat bgr;
    cv::cvtColor(work.pixels, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// One full-size row of the working image with its grain smoothed (binomial weights,
// edges replicated), used channels interleaved.
class SmoothedRows {
  public:
    SmoothedRows(const WorkImage& work, Smoothing smoothing)
        : src_(work.pixels), cn_(work.pixels.channels()), used_(work.used_channels),
          smoothing_(smoothing) {}

    void row(int y, std::uint8_t* out, std::vector<std::uint32_t>& scratch) const {
        const int width = src_.cols;
        const int n = width * used_;
        if (smoothing_ == Smoothing::none) {
            gather(src_.ptr<std::uint8_t>(y), out);
            return;
        }
        const bool wide = smoothing_ == Smoothing::binomial5;
        // Vertical pass into scratch (one value per used sample, with the weights' sum).
        scratch.assign(static_cast<std::size_t>(n), 0);
        static constexpr int weights3[] = {1, 2, 1};
        static constexpr int weights5[] = {1, 4, 6, 4, 1};
        const int* weights = wide ? weights5 : weights3;
        const int radius = wide ? 2 : 1;
        for (int k = -radius; k <= radius; ++k) {
            const int yy = std::clamp(y + k, 0, src_.rows - 1);
            const std::uint8_t* s = src_.ptr<std::uint8_t>(yy);
            const auto w = static_cast<std::uint32_t>(weights[k + radius]);
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < used_; ++c) {
                    scratch[static_cast<std::size_t>(x * used_ + c)] += w * s[x * cn_ + c];
                }
            }
        }
        // Horizontal pass, rounding once: the weights' total is 16 (3x3) or 256 (5x5).
        const int shift = wide ? 8 : 4;
        const std::uint32_t half = 1u << (shift - 1);
        const std::uint32_t* v = scratch.data();
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < used_; ++c) {
                std::uint32_t sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    const int xx = std::clamp(x + k, 0, width - 1);
                    sum += static_cast<std::uint32_t>(weights[k + radius]) * v[xx * used_ + c];
                }
                out[x * used_ + c] = static_cast<std::uint8_t>((sum + half) >> shift);
            }
        }
    }

  private:
    void gather(const std::uint8_t* s, std::uint8_t* out) const {
        if (cn_ == used_) {
            std::copy(s, s + src_.cols * used_, out);
            return;
        }
        for (int x = 0; x < src_.cols; ++x) {
            for (int c = 0; c < used_; ++c) {
                out[x * used_ + c] = s[x * cn_ + c];
            }
        }
    }

    const cv::Mat& src_;
    int cn_;
    int used_;
    Smoothing smoothing_;
};

// Per-thread row buffers.
struct RowBuffers {
    std::vector<std::uint8_t> values, background;
    std::vector<std::uint32_t> scratch;
    BackgroundRows::Cursor cursor;
};

// Runs `work(first_row, end_row, buffers)` over stripes of rows on OpenCV's threads.
template <class Work>
void for_each_stripe(int rows, const Work& work) {
    const int stripes = (rows + rows_per_stripe - 1) / rows_per_stripe;
    cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
        RowBuffers buffers;
        for (int s = range.start; s < range.end; ++s) {
            work(s * rows_per_stripe, std::min(rows, (s + 1) * rows_per_stripe), buffers);
        }
    });
}

// The histogram of every sample's ratio to its background, on every fourth row.
PageHistogram page_histogram(const SmoothedRows& values, const BackgroundRows& background,
                             cv::Size size, int used) {
    PageHistogram total;
    std::mutex total_mutex;
    const std::uint16_t* ratios = document::ratio_table();
    const std::size_t n = static_cast<std::size_t>(size.width * used);
    for_each_stripe(size.height, [&](int first, int end, RowBuffers& b) {
        auto local = std::make_unique<PageHistogram>();
        b.values.resize(n);
        b.background.resize(n);
        for (int y = first; y < end; ++y) {
            if (y % statistics_row_step != 0) {
                continue;
            }
            values.row(y, b.values.data(), b.scratch);
            background.row(y, b.background.data(), b.cursor);
            for (std::size_t i = 0; i < n; ++i) {
                local->add(b.background[i], ratios[b.background[i] * 256 + b.values[i]]);
            }
        }
        // Sums of integers: the order in which stripes arrive does not matter.
        const std::lock_guard lock(total_mutex);
        total.merge(*local);
    });
    return total;
}

cv::Mat apply_tones(const SmoothedRows& values, const BackgroundRows& background, cv::Size size,
                    int used, int out_channels, const ToneTable& table) {
    cv::Mat result(size, CV_8UC(out_channels));
    const std::size_t n = static_cast<std::size_t>(size.width * used);
    for_each_stripe(size.height, [&](int first, int end, RowBuffers& b) {
        b.values.resize(n);
        b.background.resize(n);
        for (int y = first; y < end; ++y) {
            values.row(y, b.values.data(), b.scratch);
            background.row(y, b.background.data(), b.cursor);
            std::uint8_t* out = result.ptr<std::uint8_t>(y);
            if (used == out_channels) {
                for (std::size_t i = 0; i < n; ++i) {
                    out[i] = table[b.background[i] * 256 + b.values[i]];
                }
            } else {  // a grey source in colour: three equal channels
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t v = table[b.background[i] * 256 + b.values[i]];
                    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
                }
            }
        }
    });
    return result;
}

}  // namespace

cv::Mat run_document_route(const cv::Mat& image, bool black_and_white) {
    CV_Assert(image.depth() == CV_8U && !image.empty());
    const WorkImage work = working_image(image, black_and_white);
    const cv::Size size = work.pixels.size();
    const int scale = document::background_scale(size);
    const BackgroundRows background(
        document::estimate_background(used_channels_of(work), scale), size);

    // The grain is measured on the raw page, then the page is measured again smoothed.
    const SmoothedRows raw(work, Smoothing::none);
    const PageHistogram raw_histogram = page_histogram(raw, background, size, work.used_channels);
    const int raw_paper = document::paper_level(raw_histogram.all_bands());
    const Smoothing smoothing = smoothing_for(document::paper_grain(raw_histogram, raw_paper));
    const SmoothedRows smoothed(work, smoothing);
    const PageTones tones = document::measure_tones(
        smoothing == Smoothing::none
            ? raw_histogram
            : page_histogram(smoothed, background, size, work.used_channels));
    const ToneTable table = black_and_white ? document::black_and_white_table(tones)
                                            : document::colour_table(tones);
    return apply_tones(smoothed, background, size, work.used_channels, black_and_white ? 1 : 3,
                       table);
}

}  // namespace engine
