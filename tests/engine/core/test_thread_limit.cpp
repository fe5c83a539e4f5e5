// A process-wide thread limit bounds every parallel stage and never changes a pixel.

#include "engine/enhancer_route.h"
#include "engine/nlm_denoise.h"
#include "engine/opencv_route.h"
#include "engine/platform.h"
#include "engine/thread_limit.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

class ThreadLimit : public ::testing::Test {
  protected:
    void TearDown() override { engine::set_thread_limit(0); }
};

TEST_F(ThreadLimit, BoundsRequestsAndOpenCvsPoolUntilLifted) {
    const int cores = engine::available_cores();
    const int opencv_default = cv::getNumThreads();
    EXPECT_EQ(engine::thread_limit(), 0);
    EXPECT_EQ(engine::usable_threads(), cores);
    EXPECT_EQ(engine::within_thread_limit(5), 5);  // no limit: an explicit request stands

    engine::set_thread_limit(2);
    EXPECT_EQ(engine::usable_threads(), 2);
    EXPECT_EQ(engine::within_thread_limit(5), 2);
    EXPECT_EQ(engine::within_thread_limit(1), 1);
    EXPECT_EQ(engine::within_thread_limit(0), 1);
    EXPECT_EQ(cv::getNumThreads(), 2);

    engine::set_thread_limit(0);
    EXPECT_EQ(engine::usable_threads(), cores);
    EXPECT_EQ(cv::getNumThreads(), opencv_default);
}

#if defined(__linux__)
// With no limit set, a process that a scheduler's cpuset or `taskset` keeps to fewer cores
// than the machine has uses those cores' count, not the hardware's: threads beyond them
// only took turns on the same cores.
TEST_F(ThreadLimit, WithoutALimitStagesUseTheCoresTheProcessMayRunOn) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (CPU_COUNT(&before) < 2) {
        GTEST_SKIP() << "one core only: nothing to narrow";
    }
    std::size_t first = 0;
    while (!CPU_ISSET(first, &before)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = engine::usable_threads();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(engine::usable_threads(), CPU_COUNT(&before));
}
#endif

// A limit set for a scope, as the tests set theirs, leaves the one before it in force.
TEST_F(ThreadLimit, ScopedLimitPutsThePreviousOneBack) {
    engine::set_thread_limit(3);
    {
        const engine::ScopedThreadLimit one(1);
        EXPECT_EQ(engine::thread_limit(), 1);
        EXPECT_EQ(cv::getNumThreads(), 1);
    }
    EXPECT_EQ(engine::thread_limit(), 3);
    EXPECT_EQ(cv::getNumThreads(), 3);
}

// Large enough for the enhancer to split into bands and for the denoiser to have many tiles.
TEST_F(ThreadLimit, OneThreadGivesThePixelsOfMany) {
    const cv::Mat page = test_support::make_text_page(900, 700, 3, 5);
    const cv::Mat enhanced = engine::run_enhancer_route(page, false, 2.0, 3.0, {std::nullopt, 4});
    const cv::Mat denoised = engine::nlm_denoise_colored(page(cv::Rect(0, 0, 300, 200)).clone(), 10,
                                                         10, engine::NlmOptions{4});
    const cv::Mat routed = engine::run_opencv_route(page.clone(), false);

    engine::set_thread_limit(1);
    EXPECT_EQ(test_support::count_differences(
                  engine::run_enhancer_route(page, false, 2.0, 3.0, {std::nullopt, 4}), enhanced),
              0);
    EXPECT_EQ(test_support::count_differences(
                  engine::nlm_denoise_colored(page(cv::Rect(0, 0, 300, 200)).clone(), 10, 10,
                                              engine::NlmOptions{4}),
                  denoised),
              0);
    EXPECT_EQ(
        test_support::count_differences(engine::run_opencv_route(page.clone(), false), routed), 0);
}

}  // namespace
