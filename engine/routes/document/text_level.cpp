#include "text_level.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace engine::document {

namespace {

// Text lines are found by projection: ink is projected across each candidate direction,
// and the direction along the lines is the one whose profile is most sharply peaked
// (lines of ink separated by empty leading). A coarse sweep over the whole range on a
// sample of the ink, then a fine one around its best on all of it.
constexpr double coarse_step = 0.5;
constexpr double fine_step = 0.04;
constexpr double fine_reach = 0.6;
constexpr std::size_t coarse_points = 12000;
constexpr std::size_t fine_points = 60000;
constexpr std::size_t min_ink_points = 400;
// The best profile must be this much sharper than the typical (median) direction's: text
// lines give several times; texture, foliage and a lone horizon barely more than one. The
// median, not the mean: large type stays sharp over several degrees around its level, which
// would lift a mean towards the peak.
constexpr double min_peak_ratio = 1.6;
// Each half of the frame (left, right) whose own text is clear must find its lines within
// this of the whole's: two sheets side by side, crooked each its own way, have no one level.
constexpr double max_half_disagreement = 1.25;
// And it must show several lines: a lone horizon or edge is no text to level by.
constexpr int min_text_lines = 3;

// Pixels clearly darker than their neighbourhood: the ink.
std::vector<cv::Point2f> ink_points(const cv::Mat& grey) {
    const int block = std::max(15, (std::min(grey.cols, grey.rows) / 40) | 1);
    cv::Mat ink;
    cv::adaptiveThreshold(grey, ink, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, block,
                          12);
    std::vector<cv::Point2f> points;
    for (int y = 0; y < ink.rows; ++y) {
        const std::uint8_t* row = ink.ptr<std::uint8_t>(y);
        for (int x = 0; x < ink.cols; ++x) {
            if (row[x] != 0) {
                points.emplace_back(static_cast<float>(x), static_cast<float>(y));
            }
        }
    }
    return points;
}

// Every k-th point, about `wanted` of them.
std::vector<cv::Point2f> thinned(const std::vector<cv::Point2f>& points, std::size_t wanted) {
    if (points.size() <= wanted) {
        return points;
    }
    const std::size_t step = (points.size() + wanted - 1) / wanted;
    std::vector<cv::Point2f> out;
    out.reserve(wanted);
    for (std::size_t i = 0; i < points.size(); i += step) {
        out.push_back(points[i]);
    }
    return out;
}

// Sharpness of the profile across lines running at `degrees` (y down): the sum of squared
// counts per one-pixel bin, relative to a flat profile. `at` is scratch for the bins'
// indices, worked out apart from the counting so that their arithmetic vectorises.
double profile_sharpness(const std::vector<cv::Point2f>& points, double degrees, cv::Size size,
                         std::vector<int>& bins, std::vector<std::int32_t>& at) {
    const double a = degrees * std::numbers::pi / 180.0;
    const auto s = static_cast<float>(-std::sin(a));
    const auto c = static_cast<float>(std::cos(a));
    const float offset = static_cast<float>(size.width) + 1.0f;
    bins.assign(static_cast<std::size_t>(2 * size.width + size.height + 3), 0);
    at.resize(points.size());
    const cv::Point2f* p = points.data();
    std::int32_t* index = at.data();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Positive by the offset's reach: truncation is the floor, as for an unsigned index.
        index[i] = static_cast<std::int32_t>(p[i].x * s + p[i].y * c + offset);
    }
    for (const std::int32_t i : at) {
        ++bins[static_cast<std::size_t>(i)];
    }
    double squares = 0.0;
    for (const int b : bins) {
        squares += static_cast<double>(b) * b;
    }
    const auto n = static_cast<double>(points.size());
    return squares / (n * n) * static_cast<double>(size.height);
}

struct Sweep {
    double best_degrees = 0.0;
    double best = 0.0;
    double median = 0.0;
    std::vector<double> scores;
};

// The profiles of several point sets, each over the same directions `from`, `from + step`,
// ... `to`. Directions are scored on the engine's threads a few at a time, each into its
// own slot, so the scores do not depend on the threads.
std::vector<Sweep> sweeps(const std::vector<const std::vector<cv::Point2f>*>& sets, double from,
                          double to, double step, cv::Size size, const CancelToken* cancel) {
    constexpr int directions_per_band = 8;
    const int steps = static_cast<int>(std::lround((to - from) / step)) + 1;
    const int bands_per_set = (steps + directions_per_band - 1) / directions_per_band;
    const int bands = bands_per_set * static_cast<int>(sets.size());
    std::vector<Sweep> result(sets.size());
    for (Sweep& s : result) {
        s.scores.assign(static_cast<std::size_t>(steps), 0.0);
    }
    struct Scratch {
        std::vector<int> bins;
        std::vector<std::int32_t> at;
    };
    std::vector<Scratch> scratch(static_cast<std::size_t>(workers_for(bands, usable_threads())));
    run_bands(bands, usable_threads(), [&](int band, int worker) {
        throw_if_cancelled(cancel);
        const auto set = static_cast<std::size_t>(band / bands_per_set);
        const int first = (band % bands_per_set) * directions_per_band;
        Scratch& own = scratch[static_cast<std::size_t>(worker)];
        for (int i = first; i < std::min(steps, first + directions_per_band); ++i) {
            result[set].scores[static_cast<std::size_t>(i)] =
                profile_sharpness(*sets[set], from + i * step, size, own.bins, own.at);
        }
    });
    throw_if_cancelled(cancel);
    for (Sweep& s : result) {
        for (int i = 0; i < steps; ++i) {
            const double score = s.scores[static_cast<std::size_t>(i)];
            if (score > s.best) {
                s.best = score;
                s.best_degrees = from + i * step;
            }
        }
        std::vector<double> sorted = s.scores;
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        s.median = *middle;
    }
    return result;
}

Sweep sweep(const std::vector<cv::Point2f>& points, double from, double to, double step,
            cv::Size size, const CancelToken* cancel) {
    return std::move(sweeps({&points}, from, to, step, size, cancel).front());
}

// The lines of text across the profile at `degrees`: runs of bins above a third of the
// highest, after a light smoothing, each at least two bins long.
int line_count(const std::vector<cv::Point2f>& points, double degrees, cv::Size size) {
    std::vector<int> bins;
    std::vector<std::int32_t> at;
    (void)profile_sharpness(points, degrees, size, bins, at);
    std::vector<int> smooth(bins.size(), 0);
    for (std::size_t i = 1; i + 1 < bins.size(); ++i) {
        smooth[i] = bins[i - 1] + bins[i] + bins[i + 1];
    }
    const int high = *std::max_element(smooth.begin(), smooth.end());
    int lines = 0, run = 0;
    for (const int v : smooth) {
        run = 3 * v > high ? run + 1 : 0;
        lines += run == 2 ? 1 : 0;
    }
    return lines;
}

// The peak between sampled directions, from a parabola through the best and its neighbours.
double refined_peak(const Sweep& s, double from, double step) {
    const auto best = static_cast<std::size_t>(std::max_element(s.scores.begin(), s.scores.end()) -
                                               s.scores.begin());
    if (best == 0 || best + 1 >= s.scores.size()) {
        return s.best_degrees;
    }
    const double l = s.scores[best - 1], m = s.scores[best], r = s.scores[best + 1];
    const double curvature = l - 2 * m + r;
    const double shift = curvature < 0 ? 0.5 * (l - r) / curvature : 0.0;
    return from + (static_cast<double>(best) + std::clamp(shift, -0.5, 0.5)) * step;
}

bool clear_peak(const Sweep& s) {
    return s.best >= min_peak_ratio * s.median;
}

// False when the left or the right half of the frame clearly levels at another angle.
bool halves_agree(const std::vector<cv::Point2f>& points, double degrees, cv::Size size,
                  const CancelToken* cancel) {
    const double reach = max_text_slant_degrees + coarse_step;
    std::array<std::vector<cv::Point2f>, 2> halves;
    for (const cv::Point2f& p : points) {
        halves[2 * p.x < static_cast<float>(size.width) ? 0 : 1].push_back(p);
    }
    std::vector<const std::vector<cv::Point2f>*> measured;
    for (const std::vector<cv::Point2f>& half : halves) {
        if (half.size() >= min_ink_points) {
            measured.push_back(&half);
        }
    }
    const std::vector<Sweep> each = sweeps(measured, -reach, reach, coarse_step, size, cancel);
    return std::none_of(each.begin(), each.end(), [&](const Sweep& s) {
        return clear_peak(s) && std::fabs(s.best_degrees - degrees) > max_half_disagreement;
    });
}

}  // namespace

double text_level_degrees(const cv::Mat& grey, const CancelToken* cancel) {
    CV_Assert(grey.type() == CV_8UC1);
    if (std::min(grey.cols, grey.rows) < 16) {
        return 0.0;
    }
    const std::vector<cv::Point2f> ink = ink_points(grey);
    if (ink.size() < min_ink_points) {
        return 0.0;
    }
    const double reach = max_text_slant_degrees + coarse_step;
    const std::vector<cv::Point2f> sample = thinned(ink, coarse_points);
    const Sweep coarse = sweep(sample, -reach, reach, coarse_step, grey.size(), cancel);
    if (!clear_peak(coarse) || std::fabs(coarse.best_degrees) > max_text_slant_degrees ||
        !halves_agree(sample, coarse.best_degrees, grey.size(), cancel)) {
        return 0.0;
    }
    const double from = coarse.best_degrees - fine_reach;
    const Sweep fine = sweep(thinned(ink, fine_points), from, coarse.best_degrees + fine_reach,
                             fine_step, grey.size(), cancel);
    const std::vector<cv::Point2f> all = thinned(ink, fine_points);
    const double degrees = refined_peak(fine, from, fine_step);
    if (line_count(all, degrees, grey.size()) < min_text_lines) {
        return 0.0;
    }
    // A line running at +a (descending to the right) is levelled by turning the page
    // counter-clockwise by a.
    return degrees;
}

}  // namespace engine::document
