// The document route on a 3 MP and a 12 MP photographed page: time in both styles, on all
// cores and on one, against decoding the same page as a JPEG, and the route's peak memory
// beyond its source (Linux: the resident size, sampled while the route runs).

#include "engine/document_route.h"
#include "harness.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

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

}  // namespace

int main() {
    bench::print_header();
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
            const double source_mb =
                static_cast<double>(page.total() * page.elemSize()) / 1048576.0;
            cv::Mat result;
            const double peak =
                peak_growth_mb([&] { result = engine::run_document_route(page, bw); });
            std::printf(
                "|   %s %s: peak %.1f MB beyond the %.1f MB source (%.2fx the source; "
                "with the source %.2fx)\n",
                s.name, bw ? "bw" : "colour", peak, source_mb, peak / source_mb,
                (peak + source_mb) / source_mb);
        }
    }
    cv::setNumThreads(1);
    for (const bench::PageSize s : {bench::three_megapixels, bench::twelve_megapixels}) {
        const cv::Mat page = bench::make_text_page(s.width, s.height);
        for (const bool bw : {true, false}) {
            bench::print_row(
                std::string("document route ") + (bw ? "bw" : "colour") + ", one thread", s.name,
                bench::measure(3, [&] { (void)engine::run_document_route(page, bw); }));
        }
    }
}
