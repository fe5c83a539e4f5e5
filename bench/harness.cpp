/*
 * Times pieces of work and prints the results as table rows, and paints a synthetic text page to
 * run such work on. measure turns repeated runs into a Timing, and print_row lays it out in
 * columns of the same widths as print_header uses. The page depends only on its arguments, so
 * equal seeds and sizes give equal input to compare.
 */
#include "harness.h"

#include "engine/platform.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace bench {

namespace {

// The benchmarks time what the front ends run: images on huge pages.
[[maybe_unused]] const bool images_on_huge_pages = [] {
    engine::use_huge_pages_for_images();
    return true;
}();

}  // namespace

Timing measure(int repetitions, const std::function<void()>& work, bool warm_up) {
    if (warm_up) {
        work();
    }
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // Once sorted, the front is the best run and the element at size / 2 the median. An even count
    // takes the upper of the middle two: 10, 11, 13 and 20 ms give 13. Both reads need at least
    // one repetition.
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

cv::Mat make_text_page(int width, int height, unsigned seed, int line_height) {
    cv::Mat page(height, width, CV_8UC3, cv::Scalar(214, 226, 236));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> ink(20, 70);
    // A height of 1536 gives 25, so baselines start at 50 and step by 50.
    const int line = line_height > 0 ? line_height : std::max(12, height / 60);
    for (int y = line * 2; y + line < height; y += line * 2) {
        for (int x = line; x + line < width; x += line) {
            cv::putText(page, std::string(1, static_cast<char>('A' + (x / line + y) % 26)), {x, y},
                        cv::FONT_HERSHEY_SIMPLEX, line / 30.0,
                        cv::Scalar(ink(rng), ink(rng), ink(rng) + 30), 1 + line / 30, cv::LINE_AA);
        }
    }
    // Uneven lighting and sensor noise, as in a photograph of a page.
    cv::Mat shade(height, width, CV_32F);
    for (int y = 0; y < height; ++y) {
        float* row = shade.ptr<float>(y);
        for (int x = 0; x < width; ++x) {
            row[x] = 0.8f + 0.2f * static_cast<float>(x + y) / static_cast<float>(width + height);
        }
    }
    cv::Mat shaded;
    page.convertTo(shaded, CV_32FC3);
    std::vector<cv::Mat> planes;
    cv::split(shaded, planes);
    for (auto& p : planes)
        p = p.mul(shade);
    cv::merge(planes, shaded);
    cv::Mat noise(page.size(), CV_32FC3);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 5);
    shaded += noise;
    shaded.convertTo(page, CV_8UC3);
    return page;
}

void print_header() {
    std::printf("| %-44s | %-11s | %10s | %10s |\n", "what", "size", "best ms", "median ms");
    // Each rule is two dashes wider than its column, covering the spaces beside the bars.
    std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(13, '-').c_str(),
                std::string(12, '-').c_str(), std::string(12, '-').c_str());
}

void print_row(const std::string& label, const std::string& size, const Timing& t) {
    std::printf("| %-44s | %-11s | %10.1f | %10.1f |\n", label.c_str(), size.c_str(), t.best_ms,
                t.median_ms);
    // Shows each row at once, even when the output is piped.
    std::fflush(stdout);
}

}  // namespace bench
