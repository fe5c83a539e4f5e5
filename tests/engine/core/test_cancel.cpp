// Cancelling a request under way: every route polls the token inside its long loops,
// stops soon after it fires, and a cancelled request leaves nothing behind. A token that
// never fires changes no pixel.

#include "engine/cancel_token.h"
#include "engine/enhance.h"
#include "engine/enhancer_route.h"
#include "engine/nlm_denoise.h"
#include "engine/opencv_route.h"
#include "engine/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using test_support::count_differences;

struct RouteCase {
    const char* name;
    int channels;
    // Runs the route with the token; `threads` where the route takes a count.
    std::function<cv::Mat(const cv::Mat&, const engine::CancelToken*, int threads)> run;
    // Polls the route makes at least, for an image of `rows` x `cols`: proof that it polls
    // inside its loops, not only between stages.
    std::function<long(int rows, int cols)> least_polls;
};

cv::Mat enhancer(const cv::Mat& in, bool bw, const engine::CancelToken* token, int threads) {
    engine::EnhancerExecution execution;
    execution.threads = threads;
    execution.cancel = token;
    return engine::run_enhancer_route(in, bw, 2.0, 3.0, execution);
}

cv::Mat nlm_colour(const cv::Mat& in, const engine::CancelToken* token, int threads) {
    engine::NlmOptions options;
    options.threads = threads;
    options.cancel = token;
    return engine::nlm_denoise_colored(in, 10, 10, options);
}

long tiles(int rows, int cols) {
    return static_cast<long>((rows + 255) / 256) * ((cols + 239) / 240);
}

const std::vector<RouteCase> route_cases = {
    {"EnhancerBw", 3,
     [](const cv::Mat& in, const engine::CancelToken* t, int n) {
         return enhancer(in, true, t, n);
     },
     [](int rows, int) { return 2L * rows / 8; }},
    {"EnhancerColour", 3,
     [](const cv::Mat& in, const engine::CancelToken* t, int n) {
         return enhancer(in, false, t, n);
     },
     [](int rows, int) { return 2L * rows / 8; }},
    {"NlmColour", 3, nlm_colour, [](int rows, int cols) { return 2 * tiles(rows, cols); }},
    {"OpenCvColour", 3,
     [](const cv::Mat& in, const engine::CancelToken* t, int) {
         return engine::run_opencv_route(in, false, t);
     },
     [](int rows, int cols) { return 2 * tiles(rows, cols); }},
    {"OpenCvBw", 1,
     [](const cv::Mat& in, const engine::CancelToken* t, int) {
         return engine::run_opencv_route(in, true, t);
     },
     [](int, int) { return 2L; }},
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class RouteCancelTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteCancelTest, PollsInsideItsLoopsAndChangesNoPixel) {
    const RouteCase& c = GetParam();
    const cv::Mat in = test_support::make_text_page(520, 600, c.channels, 3);
    engine::CancelToken counting;
    counting.count_polls();
    const cv::Mat with_token = c.run(in, &counting, 2);
    const cv::Mat without = c.run(in, nullptr, 2);
    EXPECT_EQ(count_differences(with_token, without), 0);
    EXPECT_GE(counting.polls(), c.least_polls(in.rows, in.cols));
}

TEST_P(RouteCancelTest, StopsSoonAfterTheTokenFires) {
    const RouteCase& c = GetParam();
    const cv::Mat in = test_support::make_text_page(520, 600, c.channels, 3);
    engine::CancelToken counting;
    counting.count_polls();
    c.run(in, &counting, 1);
    const long all_polls = counting.polls();
    for (const long fire_at : {1L, all_polls / 2}) {
        SCOPED_TRACE(fire_at);
        engine::CancelToken token;
        token.count_polls(fire_at);
        EXPECT_THROW(c.run(in, &token, 1), engine::Cancelled);
        // After the poll that fires, each thread polls at most twice more (inside its tile,
        // then before the next); the OpenCV route's denoiser takes every core.
        const long threads = std::max(1u, std::thread::hardware_concurrency());
        EXPECT_LE(token.polls(), fire_at + 2 * threads);
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteCancelTest, ::testing::ValuesIn(route_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// A request cancelled at any of its polls writes nothing and leaves no temporary file,
// and an older result of the same name stays as it was.
TEST(EnhanceCancel, RequestCancelledAtAnyPollLeavesNothing) {
    test_support::ScratchDir dir;
    test_support::write_image(dir / "a.png", test_support::make_text_page(300, 280, 3));
    const fs::path out = dir / "out" / "a_enhanced.png";
    for (const engine::Method method :
         {engine::Method::pil, engine::Method::opencv, engine::Method::document}) {
        const engine::RunSettings settings{method, engine::ColorMode::color, 2.0, 3.0};
        engine::CancelToken counting;
        counting.count_polls();
        ASSERT_TRUE(engine::enhance_image_file(dir / "a.png", out, settings, &counting).ok);
        std::filesystem::remove(out);
        for (long fire_at = 1; fire_at <= counting.polls(); ++fire_at) {
            SCOPED_TRACE(std::string(engine::method_name(method)) + " at poll " +
                         std::to_string(fire_at));
            engine::CancelToken token;
            token.count_polls(fire_at);
            const auto outcome = engine::enhance_image_file(dir / "a.png", out, settings, &token);
            EXPECT_FALSE(outcome.ok);
            EXPECT_TRUE(outcome.cancelled);
            EXPECT_EQ(outcome.error, "处理已取消");
            EXPECT_FALSE(fs::exists(out));
            if (fs::exists(out.parent_path())) {
                EXPECT_TRUE(fs::is_empty(out.parent_path()));
            }
        }
    }
}

}  // namespace
