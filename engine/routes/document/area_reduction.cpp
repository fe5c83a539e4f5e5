#include "area_reduction.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace engine::document {

namespace {

// One axis's weights: reduced index i averages the `count[i]` source samples from
// `first[i]` on, with the weights from `offset[i]` in `weights`. Source samples come in
// order, a partly covered one first and last where the area's ends fall between samples.
struct AxisWeights {
    std::vector<int> first, count, offset;
    std::vector<float> weights;
};

// The library's table for one axis, in double as it works it out: the area of reduced
// index i spans [i * scale, (i + 1) * scale) of the source, cut at the source's end.
AxisWeights axis_weights(int source, int reduced, double scale) {
    AxisWeights w;
    for (int i = 0; i < reduced; ++i) {
        const double from = i * scale;
        const double to = from + scale;
        const double cell = std::min(scale, source - from);
        int whole_from = static_cast<int>(std::ceil(from));
        int whole_to = std::min(static_cast<int>(std::floor(to)), source - 1);
        whole_from = std::min(whole_from, whole_to);
        w.offset.push_back(static_cast<int>(w.weights.size()));
        const bool lead = whole_from - from > 1e-3;
        w.first.push_back(lead ? whole_from - 1 : whole_from);
        if (lead) {
            w.weights.push_back(static_cast<float>((whole_from - from) / cell));
        }
        for (int s = whole_from; s < whole_to; ++s) {
            w.weights.push_back(static_cast<float>(1.0 / cell));
        }
        if (to - whole_to > 1e-3) {
            w.weights.push_back(
                static_cast<float>(std::min(std::min(to - whole_to, 1.0), cell) / cell));
        }
        w.count.push_back(static_cast<int>(w.weights.size()) - w.offset.back());
    }
    return w;
}

// One source row's weighted sums across, into `sums` (reduced width x Channels): each a
// float sum from zero, term by term in source order. The row comes as floats, converted
// once for all its terms.
template <std::size_t Channels>
void sums_across(const float* row, const AxisWeights& x, float* sums) {
    const auto width = x.first.size();
    for (std::size_t i = 0; i < width; ++i) {
        const float* s = row + static_cast<std::size_t>(x.first[i]) * Channels;
        const float* w = x.weights.data() + x.offset[i];
        const auto count = static_cast<std::size_t>(x.count[i]);
        float acc[Channels] = {};
        for (std::size_t k = 0; k < count; ++k) {
            for (std::size_t c = 0; c < Channels; ++c) {
                acc[c] += s[k * Channels + c] * w[k];
            }
        }
        for (std::size_t c = 0; c < Channels; ++c) {
            sums[i * Channels + c] = acc[c];
        }
    }
}

void sums_across(const float* row, const AxisWeights& x, int channels, float* sums) {
    switch (channels) {
        case 1:
            return sums_across<1>(row, x, sums);
        case 2:
            return sums_across<2>(row, x, sums);
        case 3:
            return sums_across<3>(row, x, sums);
        default:
            return sums_across<4>(row, x, sums);
    }
}

constexpr int reduced_rows_per_band = 16;

// A band's sums across, one source row at a time: a row that two reduced rows share (the
// area's edge falls inside it) is summed once for both.
class RowSums {
  public:
    RowSums(const cv::Mat& image, const AxisWeights& x, std::size_t reduced_samples)
        : image_(image),
          x_(x),
          source_(static_cast<std::size_t>(image.cols) *
                  static_cast<std::size_t>(image.channels())),
          sums_(reduced_samples),
          kept_(reduced_samples) {}

    const float* of(int row) {
        if (row == kept_row_) {
            return kept_.data();
        }
        const std::uint8_t* bytes = image_.ptr<std::uint8_t>(row);
        for (std::size_t i = 0; i < source_.size(); ++i) {
            source_[i] = static_cast<float>(bytes[i]);
        }
        sums_across(source_.data(), x_, image_.channels(), sums_.data());
        return sums_.data();
    }

    // Keeps the last row summed, for the next reduced row to start from.
    void keep(int row) {
        if (row != kept_row_) {
            std::swap(sums_, kept_);
            kept_row_ = row;
        }
    }

  private:
    const cv::Mat& image_;
    const AxisWeights& x_;
    std::vector<float> source_, sums_, kept_;
    int kept_row_ = -1;
};

void reduce_rows(const cv::Mat& image, const AxisWeights& x, const AxisWeights& y, int first,
                 int end, cv::Mat& out) {
    const auto n = static_cast<std::size_t>(out.cols) * static_cast<std::size_t>(image.channels());
    RowSums across(image, x, n);
    std::vector<float> down(n);
    for (int r = first; r < end; ++r) {
        const float* beta = y.weights.data() + y.offset[static_cast<std::size_t>(r)];
        const int top = y.first[static_cast<std::size_t>(r)];
        const int rows = y.count[static_cast<std::size_t>(r)];
        for (int k = 0; k < rows; ++k) {
            const float* sums = across.of(top + k);
            const float b = beta[k];
            if (k == 0) {
                for (std::size_t i = 0; i < n; ++i) {
                    down[i] = b * sums[i];
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    down[i] += b * sums[i];
                }
            }
        }
        across.keep(top + rows - 1);
        std::uint8_t* o = out.ptr<std::uint8_t>(r);
        for (std::size_t i = 0; i < n; ++i) {
            o[i] = cv::saturate_cast<std::uint8_t>(down[i]);
        }
    }
}

bool whole_factor(double scale) {
    return std::abs(scale - cv::saturate_cast<int>(scale)) < std::numeric_limits<double>::epsilon();
}

}  // namespace

cv::Mat area_reduced(const cv::Mat& image, cv::Size size) {
    // The scales as the library derives them from the two sizes.
    const double scale_x = 1.0 / (static_cast<double>(size.width) / image.cols);
    const double scale_y = 1.0 / (static_cast<double>(size.height) / image.rows);
    if (image.depth() != CV_8U || image.channels() > 4 || scale_x < 1 || scale_y < 1 ||
        (whole_factor(scale_x) && whole_factor(scale_y))) {
        cv::Mat out;
        cv::resize(image, out, size, 0, 0, cv::INTER_AREA);
        return out;
    }
    const AxisWeights x = axis_weights(image.cols, size.width, scale_x);
    const AxisWeights y = axis_weights(image.rows, size.height, scale_y);
    cv::Mat out(size, image.type());
    const int bands = (size.height + reduced_rows_per_band - 1) / reduced_rows_per_band;
    run_bands(bands, usable_threads(), [&](int band, int /*worker*/) {
        const int first = band * reduced_rows_per_band;
        reduce_rows(image, x, y, first, std::min(size.height, first + reduced_rows_per_band), out);
    });
    return out;
}

}  // namespace engine::document
