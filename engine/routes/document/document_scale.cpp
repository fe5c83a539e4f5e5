#include "document_scale.h"

#include "ink_sampler.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <algorithm>
#include <array>

namespace engine::document {

namespace {

// About this many rows and columns are read: plenty of runs, little of the page's time.
constexpr int sampled_lines = 192;
constexpr int max_run = 512;
// Fewer runs than this and the text's size is left to the frame.
constexpr std::uint64_t min_stroke_runs = 200;
constexpr std::uint64_t min_height_runs = 50;
// Strokes of one character are this many stroke widths apart at most; lines further.
constexpr int bridge_strokes = 3;
constexpr int min_bridge = 3;
// Many of the joined runs cross only part of a character (a horizontal stroke, a dot): the
// upper fifth of them spans whole characters.
constexpr int height_percentile = 80;
// Without measured text, the darkest sample is sought this far away.
constexpr int default_ink_radius = 2;
constexpr int max_ink_radius = 3;
// The sampled lines are shared out in this many interleaved bands.
constexpr int lines_per_band_count = 16;

using RunCounts = std::array<std::uint64_t, max_run + 1>;

// Ink runs along one line of `length` samples, gaps up to `bridge` joined; runs that touch
// either end are cut by the frame and not counted, nor are runs shorter than `shortest`.
template <class At>
void count_runs(int length, int bridge, int shortest, const At& ink_at, RunCounts& counts) {
    int start = -1, last_ink = -1;
    const auto close = [&] {
        const int run = last_ink - start + 1;
        if (start > 0 && run >= shortest && run <= max_run) {
            ++counts[static_cast<std::size_t>(run)];
        }
    };
    for (int i = 0; i < length; ++i) {
        if (!ink_at(i)) {
            continue;
        }
        if (start >= 0 && i - last_ink - 1 > bridge) {
            close();
            start = -1;
        }
        if (start < 0) {
            start = i;
        }
        last_ink = i;
    }
    if (start >= 0 && last_ink < length - 1) {
        close();
    }
}

std::uint64_t total(const RunCounts& counts) {
    std::uint64_t n = 0;
    for (const std::uint64_t c : counts) {
        n += c;
    }
    return n;
}

int commonest(const RunCounts& counts) {
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

int percentile(const RunCounts& counts, int percent) {
    const std::uint64_t half = (total(counts) * static_cast<std::uint64_t>(percent) + 99) / 100;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        if (seen >= half) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

// The runs of every `step`-th line from step / 2 on, counted by `count_line(line, counts)`
// a band of lines per thread; sums of integers, so the order does not matter.
template <class CountLine>
RunCounts count_in_parallel(int lines, int step, const CountLine& count_line) {
    const int sampled = (lines - step / 2 + step - 1) / step;
    const int bands = std::min(sampled, lines_per_band_count);
    const int threads = usable_threads();
    std::vector<RunCounts> partial(static_cast<std::size_t>(workers_for(bands, threads)),
                                   RunCounts{});
    run_bands(bands, threads, [&](int band, int worker) {
        RunCounts& counts = partial[static_cast<std::size_t>(worker)];
        for (int i = band; i < sampled; i += bands) {
            count_line(step / 2 + i * step, counts);
        }
    });
    RunCounts sum{};
    for (const RunCounts& p : partial) {
        for (std::size_t i = 0; i < sum.size(); ++i) {
            sum[i] += p[i];
        }
    }
    return sum;
}

}  // namespace

TextScale measure_text_scale(const cv::Mat& work, const cv::Mat& background, int scale,
                             const std::vector<std::uint8_t>& is_ink) {
    const InkSampler ink(work, background, scale, is_ink.data());
    const int row_step = std::max(1, work.rows / sampled_lines);
    const int column_step = std::max(1, work.cols / sampled_lines);

    const RunCounts across = count_in_parallel(work.rows, row_step, [&](int y, RunCounts& counts) {
        count_runs(
            work.cols, 0, 1, [&](int x) { return ink(x, y); }, counts);
    });
    TextScale text;
    if (total(across) < min_stroke_runs) {
        return text;
    }
    text.stroke_width = std::max(1, commonest(across));

    const int bridge = std::max(min_bridge, bridge_strokes * text.stroke_width);
    const RunCounts down = count_in_parallel(work.cols, column_step, [&](int x, RunCounts& counts) {
        count_runs(
            work.rows, bridge, 2 * text.stroke_width + 1, [&](int y) { return ink(x, y); }, counts);
    });
    if (total(down) < min_height_runs) {
        return text;
    }
    text.text_height = percentile(down, height_percentile);
    text.found = true;
    return text;
}

int ink_radius(const TextScale& text) {
    if (!text.found) {
        return default_ink_radius;
    }
    // Half a stroke and a pixel: a stroke's blurred edge sees the stroke's core.
    return std::clamp((text.stroke_width + 1) / 2, 1, max_ink_radius);
}

}  // namespace engine::document
