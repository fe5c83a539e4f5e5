// The document route on a 3 MP and a 12 MP photographed page: time in both styles, on all
// cores and on one, against decoding the same page as a JPEG, and the route's peak memory
// beyond its source (Linux: the resident size, sampled while the route runs). Then the
// page geometry stage on a 12 MP photo of a page turned on a dark desk and on a straight
// 12 MP scan: finding and levelling alone, with the warp, and the whole route with it, on
// that photo and on the same photo as a phone takes it (light falling off, a shadow, grain,
// JPEG), against that JPEG's decode.
// `bench_document geometry` times the geometry stage alone (finding and levelling, more
// repetitions), e.g. under `taskset -c 0,1` for the two-core target; `bench_document phone`
// times the phone photo's decode and routes alone, with more repetitions (for profiling;
// `bench_document phone color` or `... phone bw` times one style).

#include "engine/document_route.h"
#include "engine/page_geometry.h"
#include "engine/route.h"
#include "engine/thread_limit.h"
#include "harness.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Resident sizes in kB from /proc/self/status ("VmRSS", "VmHWM"); 0 where unknown.
long status_kb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    return 0;
}

// Peak resident growth while `work` runs, in MB, sampled every half millisecond on a
// second thread (the kernel's own peak cannot be reset everywhere).
double peak_growth_mb(const std::function<void()>& work) {
    malloc_trim(0);  // earlier runs' freed memory would otherwise be reused unseen
    const long before = status_kb("VmRSS");
    std::atomic<bool> done{false};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (!done) {
            const long now = status_kb("VmRSS");
            if (now > peak) {
                peak = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    work();
    done = true;
    sampler.join();
    return static_cast<double>(peak - before) / 1024.0;
}

// The route's peak memory beyond its source, as a row of its own.
void print_route_peak(const cv::Mat& page, bool bw, const std::string& label) {
    const double source_mb = static_cast<double>(page.total() * page.elemSize()) / 1048576.0;
    cv::Mat result;
    const double peak = peak_growth_mb([&] { result = engine::run_document_route(page, bw); });
    std::printf(
        "|   %s: peak %.1f MB beyond the %.1f MB source (%.2fx the source; with the source "
        "%.2fx)\n",
        label.c_str(), peak, source_mb, peak / source_mb, (peak + source_mb) / source_mb);
}

// A 12 MP photo: a page turned about 12 degrees and seen at an angle, on dark cloth.
cv::Mat photographed_page() {
    const cv::Mat page = bench::make_text_page(2480, 3508);
    cv::Mat photo(3000, 4000, CV_8UC3, cv::Scalar(38, 36, 40));
    const cv::Point2f from[4] = {{0, 0}, {2479, 0}, {2479, 3507}, {0, 3507}};
    const cv::Point2f to[4] = {{1180, 330}, {2980, 640}, {2760, 2830}, {760, 2520}};
    cv::warpPerspective(page, photo, cv::getPerspectiveTransform(from, to), photo.size(),
                        cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return photo;
}

// The same photo as a phone takes it: lit from one side with a shadow across a corner,
// sensor grain that differs by channel, stored as a JPEG (quality 90). Grain switches on the
// route's smoothing and the shadow its darker paper, which the clean photo has neither of.
std::vector<uchar> phone_photo_jpeg(const cv::Mat& photo) {
    cv::Mat light(photo.size(), CV_32FC1);
    for (int y = 0; y < light.rows; ++y) {
        float* row = light.ptr<float>(y);
        for (int x = 0; x < light.cols; ++x) {
            row[x] = 1.0f - 0.35f * static_cast<float>(x) / static_cast<float>(light.cols);
        }
    }
    const std::vector<cv::Point> shadow = {{2300, 0}, {4000, 0}, {4000, 1700}, {3100, 1200}};
    cv::fillConvexPoly(light, shadow, cv::Scalar(0.5), cv::LINE_AA);
    cv::GaussianBlur(light, light, cv::Size(), 6.0);
    cv::Mat lit;
    photo.convertTo(lit, CV_32FC3);
    cv::Mat light3;
    cv::merge(std::vector<cv::Mat>{light, light, light}, light3);
    lit = lit.mul(light3);
    cv::Mat grain(photo.size(), CV_32FC3);
    cv::RNG(17).fill(grain, cv::RNG::NORMAL, 0, 4.0);
    cv::Mat out;
    cv::Mat(lit + grain).convertTo(out, CV_8UC3);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", out, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
    return jpeg;
}

// What the photo's page finding found, then finding and levelling timed on the photo and on
// a straight scan, `rounds` times over `runs` runs each.
void bench_find_and_level(const cv::Mat& photo, int rounds, int runs) {
    const cv::Mat scan = bench::make_text_page(4000, 3000);
    const engine::PageGeometryFound found = engine::measure_page_geometry(photo);
    std::printf("|   photo: page %s, level %.2f degrees\n",
                found.page_found ? "found" : "NOT found", found.level_degrees);
    for (int round = 0; round < rounds; ++round) {
        bench::print_row("page geometry: find + level (photo)", "12 MP",
                         bench::measure(runs, [&] { (void)engine::measure_page_geometry(photo); }));
        bench::print_row("page geometry: level only (straight scan)", "12 MP",
                         bench::measure(runs, [&] { (void)engine::measure_page_geometry(scan); }));
    }
}

// The phone photo's decode and its route in the given styles, `runs` runs each.
void bench_phone_photo(const cv::Mat& photo, int runs,
                       const std::vector<engine::ColorMode>& styles = {engine::ColorMode::bw,
                                                                       engine::ColorMode::color}) {
    const std::vector<uchar> jpeg = phone_photo_jpeg(photo);
    bench::print_row("JPEG decode (phone photo, quality 90)", "12 MP",
                     bench::measure(runs, [&] { (void)cv::imdecode(jpeg, cv::IMREAD_COLOR); }));
    const cv::Mat phone = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    for (const engine::ColorMode mode : styles) {
        engine::RunSettings settings{engine::Method::document, mode};
        bench::print_row("document route with geometry " +
                             std::string(engine::color_mode_name(mode)) + " (phone photo)",
                         "12 MP",
                         bench::measure(runs, [&] { (void)engine::run_route(phone, settings); }));
    }
}

void bench_page_geometry() {
    const cv::Mat photo = photographed_page();
    bench_find_and_level(photo, 1, 7);
    bench::print_row("page geometry: find + level + warp (photo)", "12 MP", bench::measure(7, [&] {
                         (void)engine::apply_page_geometry(photo,
                                                           engine::measure_page_geometry(photo));
                     }));
    const double source_mb = static_cast<double>(photo.total() * photo.elemSize()) / 1048576.0;
    for (const engine::ColorMode mode : {engine::ColorMode::bw, engine::ColorMode::color}) {
        engine::RunSettings settings{engine::Method::document, mode};
        const std::string style(engine::color_mode_name(mode));
        bench::print_row("document route with geometry " + style + " (photo)", "12 MP",
                         bench::measure(5, [&] { (void)engine::run_route(photo, settings); }));
        cv::Mat result;
        const double peak = peak_growth_mb([&] { result = engine::run_route(photo, settings); });
        std::printf(
            "|   photo %s with geometry: peak %.1f MB beyond the %.1f MB source "
            "(with the source %.2fx)\n",
            style.c_str(), peak, source_mb, (peak + source_mb) / source_mb);
    }
    bench_phone_photo(photo, 11);  // more runs than the rows above: it is judged against the decode
}

// Finding and levelling only, on the photo and on the straight scan.
void bench_geometry_only() {
    bench_find_and_level(photographed_page(), 3, 21);
}

}  // namespace

int main(int argc, char** argv) {
    bench::print_header();
    if (argc > 1 && std::string(argv[1]) == "geometry") {
        bench_geometry_only();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "phone") {
        const std::string style = argc > 2 ? argv[2] : "";
        std::vector<engine::ColorMode> styles;
        if (style != "color") {
            styles.push_back(engine::ColorMode::bw);
        }
        if (style != "bw") {
            styles.push_back(engine::ColorMode::color);
        }
        bench_phone_photo(photographed_page(), 41, styles);
        return 0;
    }
    for (const bench::PageSize s : {bench::three_megapixels, bench::twelve_megapixels}) {
        const cv::Mat page = bench::make_text_page(s.width, s.height);
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", page, jpeg);
        bench::print_row("JPEG decode (baseline, default quality)", s.name,
                         bench::measure(7, [&] { (void)cv::imdecode(jpeg, cv::IMREAD_COLOR); }));
        // All cores first: once OpenCV's pool has been cut to one thread, some of its
        // backends do not grow it again within the process.
        for (const bool bw : {true, false}) {
            bench::print_row(
                std::string("document route ") + (bw ? "bw" : "colour") + ", all cores", s.name,
                bench::measure(7, [&] { (void)engine::run_document_route(page, bw); }));
            print_route_peak(page, bw, std::string(s.name) + (bw ? " bw" : " colour"));
        }
    }
    // Print too small to cut (letters about 9 pixels high): black and white draws it in
    // tones around the ink that its cut finds, both passes on the whole page.
    const cv::Mat small_print = bench::make_text_page(4000, 3000, 7, 12);
    bench::print_row("document route bw, small print, all cores", "12 MP", bench::measure(7, [&] {
                         (void)engine::run_document_route(small_print, true);
                     }));
    print_route_peak(small_print, true, "12 MP bw, small print");
    bench_page_geometry();
    // One thread in every stage, the engine's own bands and OpenCV's pool alike (the pool
    // alone left the route's bands on every core).
    engine::set_thread_limit(1);
    for (const bench::PageSize s : {bench::three_megapixels, bench::twelve_megapixels}) {
        const cv::Mat page = bench::make_text_page(s.width, s.height);
        for (const bool bw : {true, false}) {
            bench::print_row(
                std::string("document route ") + (bw ? "bw" : "colour") + ", one thread", s.name,
                bench::measure(3, [&] { (void)engine::run_document_route(page, bw); }));
        }
    }
}
