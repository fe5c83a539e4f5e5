#pragma once
// A plain timing harness: best and median of repeated runs, printed as table rows.

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <string>

namespace bench {

// A page size the benchmarks measure, and its label in the tables.
struct PageSize {
    int width;
    int height;
    const char* name;
};
inline constexpr PageSize three_megapixels{2048, 1536, "3 MP"};
inline constexpr PageSize twelve_megapixels{4000, 3000, "12 MP"};

struct Timing {
    double best_ms;
    double median_ms;
};

// Runs `work` once to warm up (unless `warm_up` is false), then `repetitions` times.
Timing measure(int repetitions, const std::function<void()>& work, bool warm_up = true);

// A generated B,G,R text page: dark strokes on a light, noisy background, like a
// photographed document. About width*height pixels; lines `line_height` apart (0: a 60th of
// the height, at least 12).
cv::Mat make_text_page(int width, int height, unsigned seed = 7, int line_height = 0);

// Prints one row: "| label | size | best | median |" (milliseconds).
void print_row(const std::string& label, const std::string& size, const Timing& t);
void print_header();

}  // namespace bench
