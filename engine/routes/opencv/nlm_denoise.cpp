#include "engine/nlm_denoise.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"
#include "nlm_kernels.h"
#include "platform/cpu_features.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace engine {

namespace {

using nlm::Kernel;
using nlm::Plane;
using nlm::Tile;

constexpr int kWindow = 2 * nlm::kSearchRadius + 1;  // 21
constexpr int kTemplateArea = (2 * nlm::kTemplateRadius + 1) * (2 * nlm::kTemplateRadius + 1);
constexpr int kAreaShift = 6;  // 64, the power of two just above the template area 49

// The weight of every D >> 6. The fixed-point unit M keeps 441 weights times 255 within a
// signed 32-bit sum: M = floor(INT_MAX / (441 * 255)) = 19096. Entry k stands for the mean
// squared distance k * 64 / 49 (the shift replaces the division by the template area):
// M * exp(-k * (64.0 / 49.0) / (h * h * c)), the divisor h * h * c formed in float, the
// product rounded to nearest (ties to even), and 0 when below 0.001 * M. With h = 0 the
// quotient for k = 0 is NaN and that weight is M.
struct WeightTable {
    std::vector<std::int32_t> weights;  // up to the last non-zero entry
    int cut = 0;
    // Float factors reproducing `weights` (see nlm::Plane); empty when none were found.
    std::vector<float> factor_hi;
    std::vector<float> factor_lo;
};

// Weight k as the float product factor_hi[k >> 5] * factor_lo[k & 31], rounded to nearest
// even. The factors start as M * exp(-32 t x) and exp(-l x) (x the per-step exponent);
// where a product lands on the wrong side of a rounding boundary, the block's high factor is
// nudged by a few units in the last place until all 32 products of the block round to the
// table's weights. Every k < cut is checked, so the factors are exact or not used at all.
bool factor_weights(WeightTable& table, float divisor, double area_ratio, int unit) {
    if (table.cut > nlm::kFactorEntries) {
        return false;
    }
    auto exp_weight = [&](int k) {
        const double w = std::exp(-(k * area_ratio) / divisor);
        return std::isnan(w) ? 1.0 : w;
    };
    std::vector<float> lo(nlm::kFactorLo);
    std::vector<float> hi(nlm::kFactorHi, 0.0f);
    for (int l = 0; l < nlm::kFactorLo; ++l) {
        lo[static_cast<std::size_t>(l)] = static_cast<float>(exp_weight(l));
    }
    auto block_matches = [&](int block, float high) {
        for (int l = 0; l < nlm::kFactorLo; ++l) {
            const int k = block * nlm::kFactorLo + l;
            if (k >= table.cut) {
                break;
            }
            const float product = high * lo[static_cast<std::size_t>(l)];
            if (static_cast<std::int32_t>(std::nearbyint(product)) !=
                table.weights[static_cast<std::size_t>(k)]) {
                return false;
            }
        }
        return true;
    };
    constexpr int kMaxNudge = 64;
    const int blocks = (table.cut + nlm::kFactorLo - 1) / nlm::kFactorLo;
    for (int block = 0; block < blocks; ++block) {
        const auto start = static_cast<float>(unit * exp_weight(block * nlm::kFactorLo));
        float up = start;
        float down = start;
        bool found = block_matches(block, start);
        float chosen = start;
        for (int n = 0; n < kMaxNudge && !found; ++n) {
            up = std::nextafter(up, std::numeric_limits<float>::infinity());
            down = std::nextafter(down, 0.0f);
            if (block_matches(block, up)) {
                chosen = up;
                found = true;
            } else if (block_matches(block, down)) {
                chosen = down;
                found = true;
            }
        }
        if (!found) {
            return false;
        }
        hi[static_cast<std::size_t>(block)] = chosen;
    }
    table.factor_hi = std::move(hi);
    table.factor_lo = std::move(lo);
    return true;
}

WeightTable make_weight_table(float h, int channels) {
    const int unit = std::numeric_limits<int>::max() / (kWindow * kWindow * 255);
    const double area_ratio = static_cast<double>(1 << kAreaShift) / kTemplateArea;
    const int max_dist = 255 * 255 * channels;
    const int entries = static_cast<int>(max_dist / area_ratio + 1);
    const float divisor = h * h * static_cast<float>(channels);
    std::vector<std::int32_t> weights(static_cast<std::size_t>(entries));
    int cut = 0;
    for (int k = 0; k < entries; ++k) {
        const double mean_dist = k * area_ratio;
        double w = std::exp(-mean_dist / divisor);
        if (std::isnan(w)) {
            w = 1.0;
        }
        auto weight = static_cast<std::int32_t>(std::nearbyint(unit * w));
        if (weight < 0.001 * unit) {
            weight = 0;
        }
        weights[static_cast<std::size_t>(k)] = weight;
        if (weight != 0) {
            cut = k + 1;
        }
    }
    weights.resize(static_cast<std::size_t>(cut));
    WeightTable table{std::move(weights), cut, {}, {}};
    factor_weights(table, divisor, area_ratio, unit);
    return table;
}

Kernel select_kernel(NlmSimd simd) {
    if (simd == NlmSimd::best) {
        simd = nlm_best_simd();
    }
    if (!nlm_simd_available(simd)) {
        throw std::invalid_argument("nlm_denoise: this CPU cannot run the vector kernel asked for");
    }
    switch (simd) {
#if TEXT_CLARITY_X86
        case NlmSimd::avx512:
            return nlm::avx512_kernel();
        case NlmSimd::avx2:
            return nlm::avx2_kernel();
#endif
        default:
            return nlm::portable_kernel();
    }
}

// A plane and what it needs while tiles of it are denoised.
struct PlaneWork {
    cv::Mat extended;
    WeightTable table;
    Plane plane;
};

void prepare(PlaneWork& work, const cv::Mat& src, float h, cv::Mat& dst) {
    cv::copyMakeBorder(src, work.extended, nlm::kBorder, nlm::kBorder, nlm::kBorder,
                       nlm::kBorder + nlm::kRightPad, cv::BORDER_REFLECT_101);
    work.table = make_weight_table(h, src.channels());
    dst.create(src.size(), src.type());
    work.plane = Plane{
        work.extended.ptr<std::uint8_t>(nlm::kBorder) + nlm::kBorder * src.channels(),
        static_cast<std::ptrdiff_t>(work.extended.step[0]),
        src.channels(),
        src.cols,
        src.rows,
        work.table.weights.data(),
        work.table.cut,
        work.table.cut << kAreaShift,
        work.table.factor_hi.empty() ? nullptr : work.table.factor_hi.data(),
        work.table.factor_lo.empty() ? nullptr : work.table.factor_lo.data(),
        dst.ptr<std::uint8_t>(0),
        static_cast<std::ptrdiff_t>(dst.step[0]),
    };
}

// Denoises every plane, tile by tile, on the threads asked for taking tiles in turn.
void run_tiles(const std::vector<PlaneWork*>& works, const NlmOptions& options) {
    const Kernel kernel = select_kernel(options.simd);
    struct Job {
        const Plane* plane;
        Tile tile;
    };
    std::vector<Job> jobs;
    for (PlaneWork* work : works) {
        work->plane.cancel = options.cancel;
    }
    for (const PlaneWork* work : works) {
        const Plane& p = work->plane;
        for (int y = 0; y < p.height; y += nlm::kTileHeight) {
            for (int x = 0; x < p.width; x += nlm::kTileWidth) {
                jobs.push_back({&p,
                                {x, y, std::min(x + nlm::kTileWidth, p.width),
                                 std::min(y + nlm::kTileHeight, p.height)}});
            }
        }
    }
    const int threads = options.threads > 0 ? options.threads : usable_threads();
    const int job_count = static_cast<int>(jobs.size());

    // Scratch for every thread, allocated here so that a failure surfaces in the caller.
    constexpr std::size_t kAlignBytes = 64;
    constexpr std::size_t kAlignInts = kAlignBytes / sizeof(std::int32_t);
    std::vector<std::vector<std::int32_t>> scratch(
        static_cast<std::size_t>(workers_for(job_count, threads)),
        std::vector<std::int32_t>(nlm::scratch_ints() + kAlignInts));
    run_bands(job_count, threads, [&](int job, int worker) {
        throw_if_cancelled(options.cancel);
        std::vector<std::int32_t>& buffer = scratch[static_cast<std::size_t>(worker)];
        void* base = buffer.data();
        std::size_t space = buffer.size() * sizeof(std::int32_t);
        auto* aligned = static_cast<std::int32_t*>(
            std::align(kAlignBytes, nlm::scratch_ints() * sizeof(std::int32_t), base, space));
        const Job& j = jobs[static_cast<std::size_t>(job)];
        kernel.run(*j.plane, j.tile, aligned);
    });
    throw_if_cancelled(options.cancel);
}

void check_type(const cv::Mat& image, bool colour) {
    const bool ok =
        colour ? image.type() == CV_8UC3 : (image.type() == CV_8UC1 || image.type() == CV_8UC2);
    if (!ok) {
        throw std::invalid_argument(colour ? "nlm_denoise_colored: expects CV_8UC3"
                                           : "nlm_denoise: expects CV_8UC1 or CV_8UC2");
    }
}

}  // namespace

bool nlm_simd_available(NlmSimd simd) {
    switch (simd) {
        case NlmSimd::avx2:
            return cpu_has_avx2();
        case NlmSimd::avx512:
            return cpu_has_avx512();
        default:
            return true;
    }
}

NlmSimd nlm_best_simd() {
    if (cpu_has_avx512()) {
        return NlmSimd::avx512;
    }
    if (cpu_has_avx2()) {
        return NlmSimd::avx2;
    }
    return NlmSimd::portable;
}

cv::Mat nlm_denoise(const cv::Mat& src, float h, const NlmOptions& options) {
    check_type(src, false);
    cv::Mat dst;
    if (src.empty()) {
        return dst;
    }
    PlaneWork work;
    prepare(work, src, h, dst);
    run_tiles({&work}, options);
    return dst;
}

cv::Mat nlm_denoise(const cv::Mat& src, float h) {
    return nlm_denoise(src, h, NlmOptions{});
}

// L and a,b are denoised separately (a,b as one two-channel plane, with their own strength),
// in 8-bit Lab from the linear-light conversion, as the library's coloured call does.
cv::Mat nlm_denoise_colored(cv::Mat bgr, float h, float h_color, const NlmOptions& options) {
    check_type(bgr, true);
    if (bgr.empty()) {
        return cv::Mat();
    }
    // Every full-size buffer is released once the next one is made from it, so that at
    // most about three image sizes are alive at any moment.
    const cv::Size size = bgr.size();
    cv::Mat lab;
    cv::cvtColor(bgr, lab, cv::COLOR_LBGR2Lab);
    bgr.release();
    cv::Mat l(size, CV_8UC1);
    cv::Mat ab(size, CV_8UC2);
    cv::Mat split_to[] = {l, ab};
    const int from_to[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&lab, 1, split_to, 2, from_to, 3);
    lab.release();

    cv::Mat l_out;
    cv::Mat ab_out;
    PlaneWork l_work;
    PlaneWork ab_work;
    prepare(l_work, l, h, l_out);
    l.release();  // the tiles read the bordered copy
    prepare(ab_work, ab, h_color, ab_out);
    ab.release();
    run_tiles({&l_work, &ab_work}, options);
    l_work.extended.release();
    ab_work.extended.release();

    lab.create(size, CV_8UC3);
    const cv::Mat merge_from[] = {l_out, ab_out};
    cv::mixChannels(merge_from, 2, &lab, 1, from_to, 3);
    l_out.release();
    ab_out.release();
    cv::Mat dst;
    cv::cvtColor(lab, dst, cv::COLOR_Lab2LBGR, 3);
    return dst;
}

cv::Mat nlm_denoise_colored(cv::Mat bgr, float h, float h_color) {
    return nlm_denoise_colored(std::move(bgr), h, h_color, NlmOptions{});
}

}  // namespace engine
