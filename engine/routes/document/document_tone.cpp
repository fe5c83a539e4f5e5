#include "document_tone.h"

#include <algorithm>
#include <cmath>

namespace engine::document {

namespace {

constexpr int background_floor = 8;
// Paper is brighter than this ratio: anything darker cannot be the page's paper level.
constexpr int min_paper = ratio_levels / 4;
constexpr int mode_window = 4;  // half-width of the smoothing before the mode is taken
// Ink must lie this many grain deviations below the paper: grain alone reaches past it
// too rarely to leave specks, and a blank page gets no ink at all.
constexpr int ink_noise_margin = 6;
constexpr int ink_fixed_margin = 8;
// The paper's white point lies this many tenths of a deviation below the paper level, so
// that nearly all the grain is clipped to white.
constexpr int white_noise_tenths = 25;
// The ink's black point lies at least this far below the white point: on a page with
// little or no ink the curve cannot grow so steep that grain turns dark.
constexpr int min_curve_span = paper_ratio * 35 / 100;
constexpr int solid_ink_percent = 15;

std::array<std::uint16_t, 256 * 256> make_ratio_table() {
    std::array<std::uint16_t, 256 * 256> table{};
    for (int bg = 0; bg < 256; ++bg) {
        const int b = std::max(bg, background_floor);
        for (int v = 0; v < 256; ++v) {
            const int r = (2 * paper_ratio * v + b) / (2 * b);
            table[static_cast<std::size_t>(bg * 256 + v)] =
                static_cast<std::uint16_t>(std::min(r, max_ratio));
        }
    }
    return table;
}

// Otsu's threshold: the split that maximises the variance between the two classes.
int otsu_threshold(const RatioHistogram& h) {
    double total = 0, sum = 0;
    for (int i = 0; i < ratio_levels; ++i) {
        total += static_cast<double>(h[static_cast<std::size_t>(i)]);
        sum += static_cast<double>(i) * static_cast<double>(h[static_cast<std::size_t>(i)]);
    }
    double weight_below = 0, sum_below = 0, best = -1;
    int threshold = 0;
    for (int t = 0; t < ratio_levels; ++t) {
        // Class "below" holds ratios < t.
        if (weight_below > 0 && weight_below < total) {
            const double mean_below = sum_below / weight_below;
            const double mean_above = (sum - sum_below) / (total - weight_below);
            const double between = weight_below * (total - weight_below) *
                                   (mean_below - mean_above) * (mean_below - mean_above);
            if (between > best) {
                best = between;
                threshold = t;
            }
        }
        weight_below += static_cast<double>(h[static_cast<std::size_t>(t)]);
        sum_below += static_cast<double>(t) * static_cast<double>(h[static_cast<std::size_t>(t)]);
    }
    return threshold;
}

// The ratio below which `percent` of the samples under `limit` lie.
int percentile_below(const RatioHistogram& h, int limit, int percent) {
    std::uint64_t count = 0;
    for (int i = 0; i < limit; ++i) {
        count += h[static_cast<std::size_t>(i)];
    }
    const std::uint64_t wanted = (count * static_cast<std::uint64_t>(percent) + 99) / 100;
    std::uint64_t seen = 0;
    for (int i = 0; i < limit; ++i) {
        seen += h[static_cast<std::size_t>(i)];
        if (seen >= wanted && seen > 0) {
            return i;
        }
    }
    return 0;
}

int mean_below(const RatioHistogram& h, int limit) {
    std::uint64_t count = 0, sum = 0;
    for (int i = 0; i < limit; ++i) {
        count += h[static_cast<std::size_t>(i)];
        sum += static_cast<std::uint64_t>(i) * h[static_cast<std::size_t>(i)];
    }
    return count == 0 ? 0 : static_cast<int>((sum + count / 2) / count);
}

}  // namespace

const std::uint16_t* ratio_table() {
    static const std::array<std::uint16_t, 256 * 256> table = make_ratio_table();
    return table.data();
}

int paper_level(const RatioHistogram& h) {
    std::uint64_t window = 0;
    for (int i = min_paper - mode_window; i <= min_paper + mode_window; ++i) {
        window += h[static_cast<std::size_t>(i)];
    }
    std::uint64_t best = window;
    int level = min_paper;
    for (int i = min_paper + 1; i + mode_window < ratio_levels; ++i) {
        window += h[static_cast<std::size_t>(i + mode_window)];
        window -= h[static_cast<std::size_t>(i - mode_window - 1)];
        if (window > best) {
            best = window;
            level = i;
        }
    }
    return best == 0 ? paper_ratio : level;
}

void PageHistogram::merge(const PageHistogram& other) {
    for (std::size_t b = 0; b < by_band.size(); ++b) {
        for (std::size_t i = 0; i < by_band[b].size(); ++i) {
            by_band[b][i] += other.by_band[b][i];
        }
    }
}

RatioHistogram PageHistogram::all_bands() const {
    RatioHistogram sum{};
    for (const RatioHistogram& band : by_band) {
        for (std::size_t i = 0; i < band.size(); ++i) {
            sum[i] += band[i];
        }
    }
    return sum;
}

int paper_grain(const PageHistogram& h, int paper) {
    // Deviations above the paper, brought back to grey levels by the band's background
    // (the band's middle), in 1/16 levels. Integer sums: the same answer on every machine.
    std::uint64_t count = 0, squares = 0;
    for (int band = 0; band < background_bands; ++band) {
        const auto background =
            static_cast<std::uint64_t>(std::max(band * 16 + 8, background_floor));
        for (int i = paper + 1; i < ratio_levels; ++i) {
            const std::uint64_t n =
                h.by_band[static_cast<std::size_t>(band)][static_cast<std::size_t>(i)];
            if (n == 0) {
                continue;
            }
            const std::uint64_t d =
                16 * static_cast<std::uint64_t>(i - paper) * background / paper_ratio;
            count += n;
            squares += d * d * n;
        }
    }
    if (count == 0) {
        return 1;
    }
    std::uint64_t s = 0;  // ceil(sqrt(squares / count))
    while (s * s * count < squares) {
        ++s;
    }
    return std::max<int>(1, static_cast<int>(s));
}

int PageTones::noise_at(int background) const {
    const int b = std::max(background, background_floor);
    return (grain * paper_ratio + 16 * b - 1) / (16 * b);
}

int PageTones::grain_floor_at(int background) const {
    return paper - ink_noise_margin * noise_at(background) - ink_fixed_margin;
}

int PageTones::ink_threshold_at(int background) const {
    return std::max(0, std::min(ink_threshold, grain_floor_at(background)));
}

PageTones measure_tones(const PageHistogram& histogram) {
    const RatioHistogram h = histogram.all_bands();
    PageTones tones;
    tones.paper = paper_level(h);
    tones.grain = paper_grain(histogram, tones.paper);
    tones.ink_threshold = otsu_threshold(h);
    // The ink's level as the brightest background sees it: where the grain matters least.
    tones.ink_level = mean_below(h, tones.ink_threshold_at(255));
    // Most ink samples of small or thin print are part-covered stroke edges; the darkest
    // few are the strokes' cores.
    tones.solid_ink = percentile_below(h, tones.ink_threshold_at(255), solid_ink_percent);
    return tones;
}

ToneTable colour_table(const PageTones& tones, BlackPoint black_point) {
    ToneTable table(256 * 256);
    const std::uint16_t* ratios = ratio_table();
    for (int bg = 0; bg < 256; ++bg) {
        // White where nearly all of this brightness's grain lies; black at the ink, or as
        // far above the solid ink as the grain reaches below the paper (where the light is
        // weak the grain is larger, and the cores of strokes in it must still reach black).
        const int grain_reach = (white_noise_tenths * tones.noise_at(bg) + 9) / 10;
        const int white = std::max(min_curve_span, tones.paper - grain_reach);
        const int ink = black_point == BlackPoint::solid_ink
                            ? std::min(tones.ink_level, tones.solid_ink + grain_reach)
                            : tones.ink_level;
        const int black = std::clamp(ink, 0, white - min_curve_span);
        const long long span = white - black;
        for (int v = 0; v < 256; ++v) {
            const auto i = static_cast<std::size_t>(bg * 256 + v);
            // t = (r - black) / span; out = 255 * t * (1 + t) / 2: the ink's edges keep
            // their anti-aliasing while the middle tones move towards the ink.
            const long long n = std::clamp<long long>(ratios[i] - black, 0, span);
            const long long num = 255 * n * (span + n);
            const long long den = 2 * span * span;
            table[i] = static_cast<std::uint8_t>((2 * num + den) / (2 * den));
        }
    }
    return table;
}

}  // namespace engine::document
