#include "engine/enhancer_route.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"
#include "enhancer_kernels.h"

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

// What both passes know of one call of the route.
struct RouteJob {
    const cv::Mat& image;
    cv::Mat& out;
    const Kernels& k;
    const CancelToken* cancel;
    int rows;
    int cols;
    int source_channels;
    bool grey_in_place;  // a grey result from colour: pass 1 writes the grey rows into `out`
    int period;          // bytes between a channel's neighbours in a working row (1 or 3)
    bool drop_alpha;     // B,G,R,A rows are taken in without their alpha
    bool expand;         // a colour result from grey: each grey byte goes to B, G and R
    bool sharpen;        // at least 3x3
    int n;               // bytes (and floats) of a working row

    RouteJob(const cv::Mat& source, cv::Mat& result, const Kernels& kernels, bool black_and_white,
             const CancelToken* token)
        : image(source),
          out(result),
          k(kernels),
          cancel(token),
          rows(source.rows),
          cols(source.cols),
          source_channels(source.channels()),
          grey_in_place(black_and_white && source_channels != 1),
          period((black_and_white || source_channels == 1) ? 1 : 3),
          drop_alpha(period == 3 && source_channels == 4),
          expand(!black_and_white && source_channels == 1),
          sharpen(rows >= 3 && cols >= 3),
          n(cols * period) {}

    // A band that sees the token fire returns; the route throws after the join.
    bool row_cancelled(int y) const { return y % rows_between_polls == 0 && is_cancelled(cancel); }
};

using ChannelSums = std::array<std::uint64_t, 3>;

// Each band's first and last grey row, kept from pass 1 for its neighbours: pass 2 reads
// them while the band itself overwrites its rows.
struct EdgeRows {
    std::vector<std::vector<std::uint8_t>> first;
    std::vector<std::vector<std::uint8_t>> last;
};

// Pass 1 on one band: the sums of its rows, and for a grey result from colour the grey rows
// themselves (and a copy of the band's edge rows).
void sum_band(const RouteJob& job, Band band, std::size_t i, ChannelSums& sums, EdgeRows& edges) {
    const auto pixels = static_cast<std::size_t>(job.cols);
    for (int y = band.first; y < band.end; ++y) {
        if (job.row_cancelled(y)) {
            return;
        }
        const std::uint8_t* src = job.image.ptr<std::uint8_t>(y);
        if (job.grey_in_place) {
            sums[0] +=
                job.k.to_grey(src, pixels, job.source_channels, job.out.ptr<std::uint8_t>(y));
        } else if (job.period == 1) {
            sums[0] += job.k.sum_bytes(src, pixels);
        } else {
            job.k.sum_channels(src, pixels, job.source_channels, sums.data());
        }
    }
    if (job.grey_in_place && job.sharpen && band.end > band.first) {
        std::copy_n(job.out.ptr<std::uint8_t>(band.first), job.cols, edges.first[i].data());
        std::copy_n(job.out.ptr<std::uint8_t>(band.end - 1), job.cols, edges.last[i].data());
    }
}

// Pass 1 on every band; answers the sums per band.
std::vector<ChannelSums> sum_pass(const RouteJob& job, const std::vector<Band>& bands,
                                  EdgeRows& edges) {
    std::vector<ChannelSums> band_sums(bands.size(), {0, 0, 0});
    if (job.grey_in_place && job.sharpen) {
        edges.first.assign(bands.size(),
                           std::vector<std::uint8_t>(static_cast<std::size_t>(job.cols)));
        edges.last.assign(bands.size(),
                          std::vector<std::uint8_t>(static_cast<std::size_t>(job.cols)));
    }
    const int count = static_cast<int>(bands.size());
    run_bands(count, count, [&](int i, int) {
        const auto bi = static_cast<std::size_t>(i);
        sum_band(job, bands[bi], bi, band_sums[bi], edges);
    });
    return band_sums;
}

// The contrast's pivot per channel: the mean of the channel, rounded.
ContrastParams contrast_params(const RouteJob& job, const std::vector<ChannelSums>& band_sums,
                               double contrast) {
    ContrastParams params;
    params.period = job.period;
    params.factor = static_cast<float>(contrast);
    const double count = static_cast<double>(job.rows) * static_cast<double>(job.cols);
    for (int c = 0; c < job.period; ++c) {
        std::uint64_t sum = 0;
        for (const auto& s : band_sums)
            sum += s[static_cast<std::size_t>(c)];
        params.level[c] = static_cast<float>(pivot(sum, count));
    }
    return params;
}

// Pass 2 on one band: rows are taken in (contrast, smoothing sums) into the ring one ahead
// of the row given out (sharpened, as bytes).
class BandSharpener {
  public:
    BandSharpener(const RouteJob& job, const ContrastParams& params, float factor,
                  const EdgeRows& edges, Band band, std::size_t bi, Ring& ring)
        : job_(job),
          params_(params),
          factor_(factor),
          edges_(edges),
          bi_(bi),
          band_(band),
          ring_(ring) {}

    void run() {
        int next = job_.sharpen ? std::max(band_.first - 1, 0) : band_.first;
        for (int y = band_.first; y < band_.end; ++y) {
            if (job_.row_cancelled(y)) {
                return;
            }
            const int needed = job_.sharpen ? std::min(y + 1, job_.rows - 1) : y;
            while (next <= needed)
                take_in(next++);
            give_out(y);
        }
    }

  private:
    static std::size_t slot(int y) { return static_cast<std::size_t>(y % 3); }

    // Row y of the working image; a neighbour band's edge row comes from its copy.
    const std::uint8_t* working_row(int y) {
        if (job_.grey_in_place && y < band_.first)
            return edges_.last[bi_ - 1].data();
        if (job_.grey_in_place && y >= band_.end)
            return edges_.first[bi_ + 1].data();
        const cv::Mat& working = job_.grey_in_place ? job_.out : job_.image;
        const std::uint8_t* row = working.ptr<std::uint8_t>(y);
        if (job_.drop_alpha) {
            job_.k.drop_alpha(row, static_cast<std::size_t>(job_.cols), ring_.input.data());
            return ring_.input.data();
        }
        return row;
    }

    void take_in(int y) {
        const std::size_t s = slot(y);
        job_.k.take_in(working_row(y), job_.n, job_.period, params_, ring_.level[s].data(),
                       ring_.h[s].data(), ring_.c[s].data());
    }

    void give_out(int y) {
        const int n = job_.n;
        const int period = job_.period;
        std::uint8_t* dst = job_.expand ? ring_.output.data() : job_.out.ptr<std::uint8_t>(y);
        const float* level = ring_.level[slot(y)].data();
        if (!job_.sharpen || y == 0 || y == job_.rows - 1) {
            job_.k.to_bytes(level, 0, n, dst);
        } else {
            job_.k.to_bytes(level, 0, period, dst);
            job_.k.sharpen(ring_.h[slot(y - 1)].data(), ring_.c[slot(y)].data(),
                           ring_.h[slot(y + 1)].data(), level, period, n - period, factor_, dst);
            job_.k.to_bytes(level, n - period, n, dst);
        }
        if (job_.expand) {
            std::uint8_t* bgr = job_.out.ptr<std::uint8_t>(y);
            for (int x = 0; x < job_.cols; ++x, bgr += 3) {
                bgr[0] = bgr[1] = bgr[2] = dst[x];
            }
        }
    }

    const RouteJob& job_;
    const ContrastParams& params_;
    float factor_;
    const EdgeRows& edges_;
    std::size_t bi_;
    Band band_;
    Ring& ring_;
};

// Pass 2 on every band, each with its own ring of scratch rows.
void sharpen_pass(const RouteJob& job, const std::vector<Band>& bands, const ContrastParams& params,
                  float factor, const EdgeRows& edges) {
    std::vector<Ring> rings;
    rings.reserve(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i)
        rings.emplace_back(job.n);
    const int count = static_cast<int>(bands.size());
    run_bands(count, count, [&](int i, int) {
        const auto bi = static_cast<std::size_t>(i);
        BandSharpener(job, params, factor, edges, bands[bi], bi, rings[bi]).run();
    });
}

}  // namespace

cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness, const EnhancerExecution& execution) {
    if (image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
        throw std::invalid_argument("the enhancer route takes 8-bit grey, B,G,R or B,G,R,A");
    }
    cv::Mat out(image.rows, image.cols, black_and_white ? CV_8UC1 : CV_8UC3);
    if (image.empty()) {
        return out;
    }
    const Kernels& k = enhancer::kernels_for(execution.isa.value_or(enhancer::best_isa()));
    const RouteJob job(image, out, k, black_and_white, execution.cancel);
    const std::vector<Band> bands = make_bands(job.rows, choose_threads(image, execution.threads));

    EdgeRows edges;
    const std::vector<ChannelSums> band_sums = sum_pass(job, bands, edges);
    throw_if_cancelled(execution.cancel);
    const ContrastParams params = contrast_params(job, band_sums, contrast);
    sharpen_pass(job, bands, params, static_cast<float>(sharpness), edges);
    throw_if_cancelled(execution.cancel);
    return out;
}

cv::Mat run_enhancer_route(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness) {
    return run_enhancer_route(image, black_and_white, contrast, sharpness, EnhancerExecution{});
}

}  // namespace engine
