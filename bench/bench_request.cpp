// The whole request and its stages on generated text pages of about 3 MP and 12 MP:
// decode, each route and style, encode, and one complete file-to-file request.
//
//   bench_request [--quick]     (--quick: 3 MP only)

#include "engine/enhance.h"
#include "engine/enhancer_route.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/opencv_route.h"
#include "harness.h"
#include "support/opencv_reference.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Runs the stages in dependency order: the decoded page feeds the routes, and the route results
// feed the encoders. The scratch directory must already exist.
void bench_size(const bench::PageSize& size, const fs::path& scratch) {
    const std::string label = size.name;
    const cv::Mat page = bench::make_text_page(size.width, size.height);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", page, jpeg);
    const fs::path source = scratch / (label + ".jpg");
    engine::write_file_atomically(source, jpeg);

    // 2048 x 1536 is 3,145,728 pixels and gets 5 runs; 4000 x 3000 is 12,000,000 and gets 3.
    const int reps = size.width * size.height > 5'000'000 ? 3 : 5;
    cv::Mat decoded;
    // Reading the file is part of this time, not just the decoding.
    bench::print_row("decode (baseline JPEG)", label, bench::measure(reps, [&] {
                         decoded = engine::decode_image(engine::read_file(source));
                     }));

    // Converted outside any timed call, so the reference below is not charged for it.
    cv::Mat grey;
    cv::cvtColor(decoded, grey, cv::COLOR_BGR2GRAY);
    cv::Mat bw_result, colour_result;
    const bench::Timing bw_skip =
        bench::measure(reps, [&] { bw_result = engine::run_opencv_route(decoded, true); });
    bench::print_row("route opencv bw", label, bw_skip);
    // One cold run with no warm-up, so best and median are the same number.
    const bench::Timing bw_call = bench::measure(
        1, [&] { test_support::opencv_reference_bw(grey); }, false);
    bench::print_row("route opencv bw, denoise call kept", label, bw_call);
    // 900 ms with the call against 100 ms without prints 9.0x.
    std::printf("|   ratio bw with / without the denoise call: %.1fx\n",
                bw_call.best_ms / bw_skip.best_ms);

    // Even with a single run the assignment matters: colour_result is what the colour encoders
    // below are given.
    bench::print_row(
        "route opencv colour", label,
        bench::measure(
            1, [&] { colour_result = engine::run_opencv_route(decoded, false); }, false));
    bench::print_row("route opencv colour, library denoiser", label,
                     bench::measure(
                         1, [&] { test_support::opencv_reference_colour(decoded); }, false));
    bench::print_row("route pil bw", label, bench::measure(reps, [&] {
                         engine::run_enhancer_route(decoded, true, 2.0, 3.0);
                     }));
    bench::print_row("route pil colour", label, bench::measure(reps, [&] {
                         engine::run_enhancer_route(decoded, false, 2.0, 3.0);
                     }));

    for (const char* ext : {".png", ".jpg"}) {
        bench::print_row(std::string("encode bw ") + ext, label,
                         bench::measure(reps, [&] { engine::encode_image(bw_result, ext); }));
        bench::print_row(std::string("encode colour ") + ext, label,
                         bench::measure(reps, [&] { engine::encode_image(colour_result, ext); }));
    }

    // One path serves all the combinations, so each request replaces the previous result.
    const fs::path result = scratch / (label + "_enhanced.png");
    using engine::ColorMode;
    using engine::Method;
    for (const Method method : {Method::opencv, Method::pil, Method::document}) {
        for (const ColorMode mode : {ColorMode::bw, ColorMode::color}) {
            const engine::RunSettings s{method, mode, 2, 3};
            // This combination gets one run without warm-up; the others get a warm-up and then the
            // full number of timed runs.
            const bool slow = method == Method::opencv && mode == ColorMode::color;
            bench::print_row("whole request jpg->png " + std::string(engine::method_name(method)) +
                                 " " + std::string(engine::color_mode_name(mode)),
                             label,
                             bench::measure(
                                 slow ? 1 : reps,
                                 [&] {
                                     // A failed request may return early and would look fast, so
                                     // it ends the program instead of producing a row. The scratch
                                     // directory then stays behind.
                                     if (!engine::enhance_image_file(source, result, s).ok)
                                         std::abort();
                                 },
                                 !slow));
        }
    }
}

}  // namespace

// A first argument other than "--quick" is ignored, and both sizes run.
int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // The name is fixed, so a directory left by an earlier run is simply reused.
    const fs::path scratch = fs::temp_directory_path() / "text-clarity-bench";
    fs::create_directories(scratch);
    bench::print_header();
    bench_size(bench::three_megapixels, scratch);
    if (!quick) {
        bench_size(bench::twelve_megapixels, scratch);
    }
    // Only after the last size, because the requests read their source from here.
    fs::remove_all(scratch);
}
