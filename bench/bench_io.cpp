// Reading and writing images: each stage of one request (read, decode, route, encode,
// write) per format at about 3 MP and 12 MP, the whole request, and a batch of 40 mixed
// sources (12 MP JPEG photographs, 2 MP PNG screenshots) through the run's worker.
//
//   bench_io [--quick] [--batch-only] [--stages-only] [--formats LIST] [--routes LIST]
//   bench_io --quick-look
//     --quick-look    a 12 MP JPEG decoded whole, then reduced to cover a 1920x1080 screen
//                     and views of 980x620 and 480x360 (the preview's quick look), and the
//                     same file decoded whole and shrunk, as the preview did before
//     --quick         3 MP only, and a batch of 10 sources
//     --formats LIST  formats for the stages (default jpg,png,webp,tiff,bmp)
//     --routes LIST   routes for the batch, each "method/style" (default pil/color,pil/bw)

#include "engine/enhance.h"
#include "engine/enhancer_route.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "harness.h"
#include "run/process_images.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A flat screenshot: white page, black text, a few coloured panels.
cv::Mat make_screenshot(int width, int height) {
    // cv::Mat takes rows before columns, so height comes first here, while the rectangles below
    // are x, y, width, height.
    cv::Mat shot(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::rectangle(shot, {0, 0, width, 60}, cv::Scalar(60, 40, 30), cv::FILLED);
    cv::rectangle(shot, {0, 60, 260, height - 60}, cv::Scalar(240, 236, 232), cv::FILLED);
    // Baselines start at 100 and step by 28 while 20 pixels remain below them. At a height of 1080
    // the last one is 1052, which gives 35 lines of text.
    for (int y = 100; y + 20 < height; y += 28) {
        cv::putText(shot, "The quick brown fox jumps over the lazy dog 0123456789", {290, y},
                    cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(20, 20, 20), 1, cv::LINE_AA);
    }
    return shot;
}

// Splits at commas. An empty list gives no items and a trailing comma adds none, but an empty item
// at the start or in the middle is kept: ",jpg" gives "" and "jpg".
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> items;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        items.push_back(item);
    }
    return items;
}

// Times the stages as a chain, where each stage leaves its result in a variable outside its lambda
// for the next one to use: bytes, decoded, routed, encoded. The order therefore matters, since a
// stage moved ahead of its supplier would time work on an empty buffer.
void bench_stages(const bench::PageSize& size, const fs::path& scratch,
                  const std::vector<std::string>& formats) {
    const std::string label = size.name;
    const cv::Mat page = bench::make_text_page(size.width, size.height);
    // Pages above five million pixels get three repetitions and smaller ones five.
    const int reps = size.width * size.height > 5'000'000 ? 3 : 5;
    for (const std::string& fmt : formats) {
        const std::string ext = "." + fmt;
        const fs::path source = scratch / ("source" + ext);
        const fs::path result = scratch / ("result" + ext);
        // The source is stored in the format under test before any timing starts, so the read and
        // decode rows work on a real file of that format.
        engine::write_file_atomically(source, engine::encode_image(page, ext));

        std::vector<std::uint8_t> bytes;
        bench::print_row("read " + fmt, label,
                         bench::measure(reps, [&] { bytes = engine::read_file(source); }));
        cv::Mat decoded;
        bench::print_row("decode " + fmt, label,
                         bench::measure(reps, [&] { decoded = engine::decode_image(bytes); }));
        cv::Mat routed;
        // The route row repeats for each format because its input is that format's own decoded
        // image.
        bench::print_row("route pil colour", label, bench::measure(reps, [&] {
                             routed = engine::run_enhancer_route(decoded, false, 2.0, 3.0);
                         }));
        std::vector<std::uint8_t> encoded;
        bench::print_row("encode " + fmt, label, bench::measure(reps, [&] {
                             encoded = engine::encode_image(routed, ext);
                         }));
        bench::print_row("write " + fmt, label, bench::measure(reps, [&] {
                             engine::write_file_atomically(result, encoded);
                         }));
        // Colour, 2.0 and 3.0 match the route stage above, so the whole request can be set against
        // the sum of the separate stages.
        const engine::RunSettings pil{engine::Method::pil, engine::ColorMode::color, 2.0, 3.0};
        bench::print_row("whole request " + fmt + " pil colour", label, bench::measure(reps, [&] {
                             // A failed request ends the program, because the time of a request
                             // that stopped early would look like a fast one.
                             if (!engine::enhance_image_file(source, result, pil).ok)
                                 std::abort();
                         }));
        std::printf("|   %s sizes: source %zu bytes, result %zu bytes\n", fmt.c_str(), bytes.size(),
                    encoded.size());
    }
}

void bench_quick_look() {
    const bench::PageSize size = bench::twelve_megapixels;
    // The encoded page stays in memory, so the rows below contain no file reading.
    const std::vector<std::uint8_t> bytes =
        engine::encode_image(bench::make_text_page(size.width, size.height), ".jpg");
    const int reps = 5;
    cv::Mat image;
    bench::print_row("decode jpg whole", size.name,
                     bench::measure(reps, [&] { image = engine::decode_image(bytes); }));
    bench::print_row(
        "decode jpg whole + shrink to 980x620", size.name, bench::measure(reps, [&] {
            // 827x620 is what a 4:3 page fills in a 980x620 view: 620 * 4 / 3 = 826.7, rounded up.
            // The decode sits inside the lambda, so this row is the full cost of decoding whole
            // and then shrinking.
            cv::resize(engine::decode_image(bytes), image, {827, 620}, 0, 0, cv::INTER_AREA);
        }));
    // These are the 4:3 areas inside the three views: 1080 * 4 / 3 = 1440 for the screen, 827 for
    // the 980x620 view, and 480 for the 480x360 view, which is 4:3 already.
    for (const cv::Size cover : {cv::Size(1440, 1080), cv::Size(827, 620), cv::Size(480, 360)}) {
        const std::string label = "decode jpg reduced to cover " + std::to_string(cover.width) +
                                  "x" + std::to_string(cover.height);
        bench::print_row(label, size.name, bench::measure(reps, [&] {
                             image = engine::decode_image_reduced(bytes, cover);
                         }));
        // The size asked for is one to cover, so the size actually delivered is printed beside the
        // time it took.
        std::printf("|   gives %dx%d\n", image.cols, image.rows);
    }
}

// Half 12 MP JPEG photographs, half 2 MP PNG screenshots, alternating.
std::vector<fs::path> make_batch(const fs::path& folder, int count) {
    // Each of the two pictures is encoded once and then copied under numbered names, which spares
    // encoding a large image for every source. The returned list, not the folder's content,
    // defines the batch: shot_00.png serves as a template and is not in the list, since
    // screenshots take odd numbers.
    fs::create_directories(folder);
    const fs::path photo = folder / "photo_00.jpg";
    const fs::path shot = folder / "shot_00.png";
    engine::write_file_atomically(photo,
                                  engine::encode_image(bench::make_text_page(4000, 3000), ".jpg"));
    engine::write_file_atomically(shot, engine::encode_image(make_screenshot(1920, 1080), ".png"));
    std::vector<fs::path> sources;
    for (int i = 0; i < count; ++i) {
        const bool is_photo = i % 2 == 0;
        char name[32];
        // Even numbers are photographs and odd ones screenshots, so 0, 1, 2, 3 give photo_00.jpg,
        // shot_01.png, photo_02.jpg, shot_03.png.
        std::snprintf(name, sizeof name, is_photo ? "photo_%02d.jpg" : "shot_%02d.png", i);
        const fs::path target = folder / name;
        // For number 0 the target is the photo template itself, which already exists; without this
        // test copy_file would fail on it.
        if (!fs::exists(target)) {
            fs::copy_file(is_photo ? photo : shot, target);
        }
        sources.push_back(target);
    }
    return sources;
}

void bench_batch(const std::vector<fs::path>& sources, const fs::path& out,
                 const engine::RunSettings& settings) {
    run::RunInputs inputs{sources, out, settings, {}};
    // Nothing sets this flag, so the worker is not asked to stop and the time covers the whole
    // batch.
    const std::atomic<bool> stop{false};
    const bench::Timing t = bench::measure(
        1,
        [&] {
            // The queue is built inside the timed work, so each run of the lambda starts with a
            // fresh one.
            run::RunQueue queue;
            run::process_images(inputs, queue, stop);
        },
        false);
    // The batch is measured once, so the best time is the time of that run. For example, 40
    // sources in 8000 ms give 5.00 sources a second.
    const double per_second = static_cast<double>(sources.size()) / (t.best_ms / 1000.0);
    bench::print_row("batch of " + std::to_string(sources.size()) + " mixed, " +
                         std::string(engine::method_name(settings.method)) + " " +
                         std::string(engine::color_mode_name(settings.color_mode)),
                     "12MP+2MP", t);
    std::printf("|   %.2f sources/s\n", per_second);
    // Removing the results lets the next route start without the output of this one in its folder.
    fs::remove_all(out);
}

// Turns "method/style" items into settings with the same contrast and sharpness as the stages use.
// An item without a slash is taken whole as the method and runs in colour, so "pil" equals
// "pil/color". A method or style that does not parse ends the program with status 2.
std::vector<engine::RunSettings> parse_routes(const std::string& list) {
    std::vector<engine::RunSettings> routes;
    for (const std::string& item : split_list(list)) {
        const std::size_t slash = item.find('/');
        engine::RunSettings s;
        const auto method = engine::parse_method(item.substr(0, slash));
        const auto mode = slash == std::string::npos
                              ? std::optional<engine::ColorMode>(engine::ColorMode::color)
                              : engine::parse_color_mode(item.substr(slash + 1));
        if (!method || !mode) {
            std::fprintf(stderr, "unknown route %s\n", item.c_str());
            std::exit(2);
        }
        s.method = *method;
        s.color_mode = *mode;
        s.contrast = 2.0;
        s.sharpness = 3.0;
        routes.push_back(s);
    }
    return routes;
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, stages = true, batch = true, quick_look = false;
    std::string routes = "pil/color,pil/bw";
    std::string formats = "jpg,png,webp,tiff,bmp";
    // The two list options take the next argument as their value and step over it. Given last,
    // without a value, they change nothing, and unknown arguments are passed over. --batch-only
    // and --stages-only each switch the other part off, so giving both leaves neither to run.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--batch-only") == 0) {
            stages = false;
        } else if (std::strcmp(argv[i], "--stages-only") == 0) {
            batch = false;
        } else if (std::strcmp(argv[i], "--quick-look") == 0) {
            quick_look = true;
        } else if (std::strcmp(argv[i], "--formats") == 0 && i + 1 < argc) {
            formats = argv[++i];
        } else if (std::strcmp(argv[i], "--routes") == 0 && i + 1 < argc) {
            routes = argv[++i];
        }
    }
    const fs::path scratch = fs::temp_directory_path() / "text-clarity-bench-io";
    fs::create_directories(scratch);
    bench::print_header();
    // The quick look returns before the other parts, so it takes precedence over the switches for
    // stages, batch, formats and routes.
    if (quick_look) {
        bench_quick_look();
        fs::remove_all(scratch);
        return 0;
    }
    if (stages) {
        bench_stages(bench::three_megapixels, scratch, split_list(formats));
        if (!quick) {
            bench_stages(bench::twelve_megapixels, scratch, split_list(formats));
        }
    }
    if (batch) {
        // The sources are made once, outside the timing, and every route reads the same files, so
        // the routes can be compared with each other.
        const auto sources = make_batch(scratch / "batch", quick ? 10 : 40);
        for (const engine::RunSettings& s : parse_routes(routes)) {
            bench_batch(sources, scratch / "batch_out", s);
        }
    }
    fs::remove_all(scratch);
}
