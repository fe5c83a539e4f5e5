// The enhancer route against the cost of decoding the same image as a baseline JPEG, for a
// 3 MP and a 12 MP text page: the straightforward route, the fast route (black-and-white
// and colour, on each instruction set and with one thread) and the ratios to the decode.

#include "engine/enhancer_route.h"
#include "harness.h"
#include "support/enhancer_reference.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The reference route and the engine route both get these two values, so their rows in the table
// describe the same work on the same page.
constexpr double kContrast = 1.5;
constexpr double kSharpness = 2.0;

}  // namespace

int main() {
    bench::print_header();
    // The ratio lines wait here until both page sizes are done, so that they follow the table
    // instead of breaking it up.
    std::vector<std::string> ratios;
    for (const bench::PageSize s : {bench::three_megapixels, bench::twelve_megapixels}) {
        const cv::Mat page = bench::make_text_page(s.width, s.height);
        std::vector<uchar> jpeg;
        // The JPEG is made in memory and outside the timing, so the baseline holds decoding alone,
        // with no disk access and no encoding.
        cv::imencode(".jpg", page, jpeg);
        const bench::Timing decode =
            bench::measure(7, [&] { (void)cv::imdecode(jpeg, cv::IMREAD_COLOR); });
        bench::print_row("JPEG decode (baseline, default quality)", s.name, decode);

        const int slow_reps = 3;
        bench::print_row("old scalar route, bw", s.name, bench::measure(slow_reps, [&] {
                             (void)test_support::enhancer_reference(page, true, kContrast,
                                                                    kSharpness);
                         }));
        bench::print_row("old scalar route, colour", s.name, bench::measure(slow_reps, [&] {
                             (void)test_support::enhancer_reference(page, false, kContrast,
                                                                    kSharpness);
                         }));

        for (const engine::enhancer::Isa isa : engine::enhancer::available_isas()) {
            // One thread comes first, then 0, which the label below reports as all cores.
            for (const int threads : {1, 0}) {
                // This pins the instruction set and the thread count for the two rows that follow.
                // The default runs further down leave the argument out and so take whatever the
                // route picks for itself.
                const engine::EnhancerExecution e{isa, threads};
                const std::string how = std::string(engine::enhancer::isa_name(isa)) +
                                        (threads == 1 ? ", 1 thread" : ", all cores");
                bench::print_row("route bw, " + how, s.name, bench::measure(15, [&] {
                                     (void)engine::run_enhancer_route(page, true, kContrast,
                                                                      kSharpness, e);
                                 }));
                bench::print_row("route colour, " + how, s.name, bench::measure(15, [&] {
                                     (void)engine::run_enhancer_route(page, false, kContrast,
                                                                      kSharpness, e);
                                 }));
            }
        }

        // The route as the program runs it.
        const bench::Timing bw = bench::measure(
            15, [&] { (void)engine::run_enhancer_route(page, true, kContrast, kSharpness); });
        const bench::Timing colour = bench::measure(
            15, [&] { (void)engine::run_enhancer_route(page, false, kContrast, kSharpness); });
        bench::print_row("route bw (default)", s.name, bw);
        bench::print_row("route colour (default)", s.name, colour);
        char line[200];
        // Each ratio is route time over decode time at the same page size: a route median of 10 ms
        // against a decode median of 40 ms prints 0.250, which just meets the black-and-white
        // target. The buffer limits the line to 199 characters; a longer one would be cut, not
        // overrun.
        std::snprintf(line, sizeof line,
                      "%s: route / JPEG decode, median: bw %.3f (target <= 0.25), colour %.3f "
                      "(target <= 0.75); best: bw %.3f, colour %.3f",
                      s.name, bw.median_ms / decode.median_ms, colour.median_ms / decode.median_ms,
                      bw.best_ms / decode.best_ms, colour.best_ms / decode.best_ms);
        ratios.emplace_back(line);
    }
    std::printf("\n");
    for (const auto& r : ratios)
        std::printf("%s\n", r.c_str());
    return 0;
}
