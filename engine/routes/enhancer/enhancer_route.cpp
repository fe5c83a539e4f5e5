#include "engine/enhancer_route.h"

#include "enhancer_kernels.h"
#include "engine/parallel_bands.h"
#include "engine/platform.h"
#include "engine/thread_limit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

// The route in two passes over the image, each split into bands of rows run on their own
// threads:
//   1. the sums for the means (for black-and-white from a colour source, the grey
//      conversion too, written straight into the result, which pass 2 then overwrites);
//   2. one streaming pass per band: each working row is put through contrast once, into a
//      ring of three rows of levels plus their smoothing terms, and each result row is
//      sharpened from the ring as soon as the row below it has arrived.
// Colour is processed interleaved (B,G,R side by side, neighbours 3 bytes apart), so no
// planes are split off or merged; nothing image-sized is allocated but the result.

namespace engine {

namespace {

using enhancer::ContrastParams;
using enhancer::Kernels;

struct Band {
    int first;  // first row
    int end;    // one past the last row
};

std::vector<Band> make_bands(int rows, int count) {
    std::vector<Band> bands;
    for (int i = 0; i < count; ++i) {
        const auto first = static_cast<int>(static_cast<long long>(rows) * i / count);
        const auto end = static_cast<int>(static_cast<long long>(rows) * (i + 1) / count);
        bands.push_back({first, end});
    }
    return bands;
}

// Below a quarter megapixel a thread costs about what it saves.
constexpr long long pixels_per_thread = 1 << 18;
// A row takes microseconds, so polling the token every eighth row answers well within a
// millisecond.
constexpr int rows_between_polls = 8;
// The route streams memory at a few operations a byte, so a handful of cores fill the
// memory bus; the automatic choice stops here (a count asked for stands, within the
// process's limit).
constexpr long long most_automatic_threads = 16;

int choose_threads(const cv::Mat& image, int requested) {
    int threads = requested;
    if (threads <= 0) {
        const auto pixels = static_cast<long long>(image.rows) * image.cols;
        const auto cores = static_cast<long long>(usable_threads());
        threads = static_cast<int>(
            std::clamp(pixels / pixels_per_thread, 1LL, std::min(cores, most_automatic_threads)));
    }
    return std::max(1, std::min(within_thread_limit(threads), image.rows));
}

inline int pivot(std::uint64_t sum, double count) {
    return static_cast<int>(static_cast<double>(sum) / count + 0.5);
}

// Asks for transparent huge pages for a large result before its first write: faulting in
// a fresh result of tens of megabytes page by page costs about as much as the route itself.
// Only advice; nothing changes if the system declines.
void prefer_huge_pages(const cv::Mat& m) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(m.datastart) + huge - 1) & ~(huge - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(m.dataend) & ~(huge - 1);
    if (end > begin) {
        advise_huge_pages(reinterpret_cast<void*>(begin), end - begin);
    }
}

// The per-band scratch rows of pass 2.
struct Ring {
    explicit Ring(int n) : input(static_cast<std::size_t>(n)), output(static_cast<std::size_t>(n)) {
        for (int i = 0; i < 3; ++i) {
            level[i].resize(static_cast<std::size_t>(n));
            h[i].resize(static_cast<std::size_t>(n));
            c[i].resize(static_cast<std::size_t>(n));
        }
    }
    std::vector<float> level[3], h[3], c[3];  // slot y % 3 holds row y
    std::vector<std::uint8_t> input;          // a row without its alpha
    std::vector<std::uint8_t> output;         // a grey row before it is copied into B,G,R
};

}  // namespace

cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness, const EnhancerExecution& execution) {
    if (image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
        throw std::invalid_argument("the enhancer route takes 8-bit grey, B,G,R or B,G,R,A");
    }
    const int rows = image.rows;
    const int cols = image.cols;
    const int source_channels = image.channels();
    cv::Mat out(rows, cols, black_and_white ? CV_8UC1 : CV_8UC3);
    if (image.empty()) {
        return out;
    }
    prefer_huge_pages(out);

    const Kernels& k = enhancer::kernels_for(execution.isa.value_or(enhancer::best_isa()));
    const int band_count = choose_threads(image, execution.threads);
    const std::vector<Band> bands = make_bands(rows, band_count);
    const bool sharpen = rows >= 3 && cols >= 3;
    // A band that sees the token fire returns; the route throws after the join.
    const auto row_cancelled = [cancel = execution.cancel](int y) {
        return y % rows_between_polls == 0 && is_cancelled(cancel);
    };

    // The working image of pass 2: one channel (grey) or interleaved B,G,R (with or
    // without alpha).
    const bool grey_in_place = black_and_white && source_channels != 1;
    const int period = (black_and_white || source_channels == 1) ? 1 : 3;
    const bool drop_alpha = period == 3 && source_channels == 4;
    const bool expand = !black_and_white && source_channels == 1;
    const int n = cols * period;  // bytes (and floats) of a working row

    // Pass 1: sums per band; for a grey result from colour, the grey rows as well, and a
    // copy of each band's first and last grey row, which its neighbours read in pass 2
    // while the band itself overwrites them.
    std::vector<std::array<std::uint64_t, 3>> band_sums(bands.size(), {0, 0, 0});
    std::vector<std::vector<std::uint8_t>> first_rows(bands.size()), last_rows(bands.size());
    if (grey_in_place && sharpen) {
        for (std::size_t i = 0; i < bands.size(); ++i) {
            first_rows[i].resize(static_cast<std::size_t>(cols));
            last_rows[i].resize(static_cast<std::size_t>(cols));
        }
    }
    run_bands(band_count, band_count, [&](int i, int) {
        const Band band = bands[static_cast<std::size_t>(i)];
        auto& sums = band_sums[static_cast<std::size_t>(i)];
        const auto pixels = static_cast<std::size_t>(cols);
        for (int y = band.first; y < band.end; ++y) {
            if (row_cancelled(y)) {
                return;
            }
            const std::uint8_t* src = image.ptr<std::uint8_t>(y);
            if (grey_in_place) {
                sums[0] += k.to_grey(src, pixels, source_channels, out.ptr<std::uint8_t>(y));
            } else if (period == 1) {
                sums[0] += k.sum_bytes(src, pixels);
            } else {
                k.sum_channels(src, pixels, source_channels, sums.data());
            }
        }
        if (grey_in_place && sharpen && band.end > band.first) {
            std::copy_n(out.ptr<std::uint8_t>(band.first), cols,
                        first_rows[static_cast<std::size_t>(i)].data());
            std::copy_n(out.ptr<std::uint8_t>(band.end - 1), cols,
                        last_rows[static_cast<std::size_t>(i)].data());
        }
    });
    throw_if_cancelled(execution.cancel);

    ContrastParams params;
    params.period = period;
    params.factor = static_cast<float>(contrast);
    const double count = static_cast<double>(rows) * static_cast<double>(cols);
    for (int c = 0; c < period; ++c) {
        std::uint64_t sum = 0;
        for (const auto& s : band_sums)
            sum += s[static_cast<std::size_t>(c)];
        params.level[c] = static_cast<float>(pivot(sum, count));
    }
    const auto factor = static_cast<float>(sharpness);

    // Pass 2.
    std::vector<Ring> rings;
    rings.reserve(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i)
        rings.emplace_back(n);
    const cv::Mat& working = grey_in_place ? out : image;

    run_bands(band_count, band_count, [&](int i, int) {
        const auto bi = static_cast<std::size_t>(i);
        const Band band = bands[bi];
        Ring& ring = rings[bi];
        const auto slot = [](int y) { return static_cast<std::size_t>(y % 3); };

        const auto working_row = [&](int y) -> const std::uint8_t* {
            if (grey_in_place && y < band.first)
                return last_rows[bi - 1].data();
            if (grey_in_place && y >= band.end)
                return first_rows[bi + 1].data();
            const std::uint8_t* row = working.ptr<std::uint8_t>(y);
            if (drop_alpha) {
                k.drop_alpha(row, static_cast<std::size_t>(cols), ring.input.data());
                return ring.input.data();
            }
            return row;
        };
        const auto take_in = [&](int y) {
            const std::size_t s = slot(y);
            k.take_in(working_row(y), n, period, params, ring.level[s].data(), ring.h[s].data(),
                      ring.c[s].data());
        };
        const auto give_out = [&](int y) {
            std::uint8_t* dst = expand ? ring.output.data() : out.ptr<std::uint8_t>(y);
            const float* level = ring.level[slot(y)].data();
            if (!sharpen || y == 0 || y == rows - 1) {
                k.to_bytes(level, 0, n, dst);
            } else {
                k.to_bytes(level, 0, period, dst);
                k.sharpen(ring.h[slot(y - 1)].data(), ring.c[slot(y)].data(),
                          ring.h[slot(y + 1)].data(), level, period, n - period, factor, dst);
                k.to_bytes(level, n - period, n, dst);
            }
            if (expand) {
                std::uint8_t* bgr = out.ptr<std::uint8_t>(y);
                for (int x = 0; x < cols; ++x, bgr += 3) {
                    bgr[0] = bgr[1] = bgr[2] = dst[x];
                }
            }
        };

        int next = sharpen ? std::max(band.first - 1, 0) : band.first;
        for (int y = band.first; y < band.end; ++y) {
            if (row_cancelled(y)) {
                return;
            }
            const int needed = sharpen ? std::min(y + 1, rows - 1) : y;
            while (next <= needed)
                take_in(next++);
            give_out(y);
        }
    });
    throw_if_cancelled(execution.cancel);
    return out;
}

cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness) {
    return run_enhancer_route(image, black_and_white, contrast, sharpness, EnhancerExecution{});
}

}  // namespace engine
