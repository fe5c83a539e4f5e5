// Non-local means: the library's calls against ours, side by side in one run, on generated
// text pages of about 3 and 12 megapixels.

#include "engine/nlm_denoise.h"
#include "harness.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Enumerators without a case of their own share the default name, so adding a vector unit here
// needs a case too, or its rows read "best".
const char* simd_name(engine::NlmSimd simd) {
    switch (simd) {
        case engine::NlmSimd::avx512:
            return "AVX-512";
        case engine::NlmSimd::avx2:
            return "AVX2";
        case engine::NlmSimd::portable:
            return "portable";
        default:
            return "best";
    }
}

struct Size {
    int width;
    int height;
    int repetitions;
};

}  // namespace

int main(int argc, char** argv) {
    // "--quick": the 3 MP size only.
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    // The timed runs come on top of measure's warm-up, so the 12 MP calls each run twice and are
    // timed once, which makes best and median the same number there.
    std::vector<Size> sizes = {{2048, 1536, 3}, {4000, 3000, 1}};
    if (quick) {
        // Keeps the first entry, so the small page must stay at the front of the list.
        sizes.resize(1);
    }
    const engine::NlmSimd best = engine::nlm_best_simd();
    std::printf("threads: %d (OpenCV) / hardware default (ours), vector unit: %s\n\n",
                cv::getNumThreads(), simd_name(best));
    bench::print_header();
    std::vector<std::string> ratios;
    for (const Size& s : sizes) {
        const cv::Mat page = bench::make_text_page(s.width, s.height);
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);

        // Declared outside the timed lambdas so that the last run's pixels survive for the
        // comparison.
        cv::Mat library;
        cv::Mat ours;
        // 7 and 21 are the template and search window sides in pixels. Our call passes strengths
        // only, so the outputs can match only if its windows are the same.
        const bench::Timing lib_colour = bench::measure(
            s.repetitions, [&] { cv::fastNlMeansDenoisingColored(page, library, 10, 10, 7, 21); });
        bench::print_row("library fastNlMeansDenoisingColored", size, lib_colour);
        const bench::Timing our_colour = bench::measure(
            s.repetitions, [&] { ours = engine::nlm_denoise_colored(page, 10, 10); });
        bench::print_row(std::string("ours nlm_denoise_colored (") + simd_name(best) + ")", size,
                         our_colour);
        // NORM_INF is the largest absolute difference over all channels, so 0 means every byte
        // agrees. This must run before the grey pass, which overwrites both pictures.
        const bool same_colour = cv::norm(library, ours, cv::NORM_INF) == 0;

        cv::Mat grey;
        cv::cvtColor(page, grey, cv::COLOR_BGR2GRAY);
        const bench::Timing lib_grey = bench::measure(
            s.repetitions, [&] { cv::fastNlMeansDenoising(grey, library, 10, 7, 21); });
        bench::print_row("library fastNlMeansDenoising (1 channel)", size, lib_grey);
        const bench::Timing our_grey =
            bench::measure(s.repetitions, [&] { ours = engine::nlm_denoise(grey, 10); });
        bench::print_row(std::string("ours nlm_denoise (1 channel, ") + simd_name(best) + ")", size,
                         our_grey);
        const bool same_grey = cv::norm(library, ours, cv::NORM_INF) == 0;

        char line[200];
        // Library time over ours: 300 ms against 100 ms prints 3.0x.
        std::snprintf(line, sizeof line,
                      "%s: colour %.1fx faster (best), 1 channel %.1fx; identical output: %s",
                      size.c_str(), lib_colour.best_ms / our_colour.best_ms,
                      lib_grey.best_ms / our_grey.best_ms, same_colour && same_grey ? "yes" : "NO");
        // Kept until the end so that the summaries do not break up the table.
        ratios.emplace_back(line);
    }
    std::printf("\n");
    for (const std::string& r : ratios) {
        std::printf("%s\n", r.c_str());
    }
    return EXIT_SUCCESS;
}
