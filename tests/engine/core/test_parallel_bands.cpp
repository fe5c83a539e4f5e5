// The thread helper of the kernels: every band once, on no more threads than asked for
// (nor than the process's limit), a band that throws reaches the caller only after every
// thread has left it, and every call gets the threads it asks for: from inside another
// call's band, beside other calls, and in a child made by fork.

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using engine::run_bands;
using engine::workers_for;

// Runs the band helper over chosen shapes and judges it by what the callback records from inside
// each band: run counts, worker numbers and thread ids. The shape-driven test holds those records
// against workers_for, whose own answers under a process limit are pinned separately. Two further
// tests let a band throw, one with two bands in progress at the same moment, the other on a single
// thread where the order of bands is fixed. Bands may run at the same time, so whatever the
// callback shares is atomic or changed under a mutex.
struct Shape {
    int bands;
    int threads;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter in failure
// messages.
void PrintTo(const Shape& shape, std::ostream* os) {
    *os << shape.bands << " bands on " << shape.threads << " threads";
}

class EveryBandOnce : public ::testing::TestWithParam<Shape> {};

TEST_P(EveryBandOnce, OnNoMoreWorkersThanAskedFor) {
    const Shape shape = GetParam();
    // Sized once, because an atomic can be neither copied nor moved when a vector grows. With no
    // bands it is empty, so the callback must not run at all.
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(shape.bands));
    std::mutex seen_mutex;
    std::set<int> workers;
    std::set<std::thread::id> threads;
    run_bands(shape.bands, shape.threads, [&](int band, int worker) {
        ++runs[static_cast<std::size_t>(band)];
        // Guards the two sets; the counter above is atomic and needs no lock.
        const std::lock_guard lock(seen_mutex);
        workers.insert(worker);
        threads.insert(std::this_thread::get_id());
    });
    for (int band = 0; band < shape.bands; ++band) {
        EXPECT_EQ(runs[static_cast<std::size_t>(band)], 1) << "band " << band;
    }
    const int most = workers_for(shape.bands, shape.threads);
    EXPECT_LE(static_cast<int>(threads.size()), most);
    for (const int worker : workers) {
        EXPECT_GE(worker, 0);
        EXPECT_LT(worker, most);
    }
    // Shapes {7, 1} and {5, 0} come here. Comparing whole sets rules out a started thread and also
    // the case where no band ran.
    if (shape.threads <= 1) {
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryBandOnce,
                         ::testing::Values(Shape{0, 4}, Shape{1, 4}, Shape{7, 1}, Shape{5, 0},
                                           Shape{3, 8}, Shape{100, 3}),
                         [](const ::testing::TestParamInfo<Shape>& row) {
                             return std::to_string(row.param.bands) + "BandsOn" +
                                    std::to_string(row.param.threads) + "Threads";
                         });

TEST(ParallelBands, WorkersStayWithinTheProcessLimit) {
    {
        // Ten bands with 8 threads asked for are cut to 2 by the limit; a single band needs only 1
        // whatever the limit.
        const engine::ScopedThreadLimit two(2);
        EXPECT_EQ(workers_for(10, 8), 2);
        EXPECT_EQ(workers_for(1, 8), 1);
    }
    // Zero lifts the limit, so the request for 8 stands. No bands still counts as one worker.
    const engine::ScopedThreadLimit none(0);
    EXPECT_EQ(workers_for(10, 8), 8);
    EXPECT_EQ(workers_for(0, 8), 1);
}

// Two bands on two threads, each band waiting for the other to begin, so that one runs on
// the calling thread (worker 0) and one on a started thread (worker 1).
class ThrowingBand : public ::testing::TestWithParam<int> {};

TEST_P(ThrowingBand, ReachesTheCallerAfterTheOtherBandFinished) {
    const int throwing_worker = GetParam();
    std::latch both_begun(2);
    std::atomic<int> finished{0};
    try {
        run_bands(2, 2, [&](int, int worker) {
            // Neither band passes until both have arrived. If one thread ran both in turn, the
            // first would wait here for ever, so this test needs two threads at work.
            both_begun.arrive_and_wait();
            if (worker == throwing_worker) {
                throw std::runtime_error("band failed on worker " + std::to_string(worker));
            }
            ++finished;
        });
        FAIL() << "no exception reached the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "band failed on worker " + std::to_string(throwing_worker));
    }
    // Only the band that does not throw gets as far as the increment.
    EXPECT_EQ(finished, 1);
}

INSTANTIATE_TEST_SUITE_P(Workers, ThrowingBand, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& row) {
                             return row.param == 0 ? std::string("OnTheCaller")
                                                   : std::string("OnAStartedThread");
                         });

TEST(ParallelBands, BandsNotYetBegunAreSkippedAfterAThrow) {
    std::atomic<int> begun{0};
    EXPECT_THROW(run_bands(1000, 1,
                           [&](int band, int) {
                               ++begun;
                               if (band == 3) {
                                   throw std::logic_error("stop");
                               }
                           }),
                 std::logic_error);
    // One thread takes the bands in order: 0, 1 and 2 return, 3 counts itself and throws, and the
    // other 996 never begin.
    EXPECT_EQ(begun, 4);
}

// Two bands that each wait for the other to begin: they finish only on two threads at once.
void two_bands_side_by_side() {
    std::latch both_begun(2);
    run_bands(2, 2, [&](int, int) { both_begun.arrive_and_wait(); });
}

TEST(ParallelBands, CallsInsideBandsAndBesideEachOtherGetTheirOwnThreads) {
    std::atomic<int> inner_done{0};
    std::latch outer_begun(4);
    run_bands(4, 4, [&](int, int) {
        outer_begun.arrive_and_wait();  // every outer band holds a thread meanwhile
        two_bands_side_by_side();
        ++inner_done;
    });
    EXPECT_EQ(inner_done, 4);
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) {
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                two_bands_side_by_side();
            }
            ++inner_done;
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(inner_done, 10);
}

#ifndef _WIN32
#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define THREAD_SANITIZER 1
#endif
#endif

TEST(ParallelBands, AChildMadeByForkRunsBandsSideBySide) {
#ifdef THREAD_SANITIZER
    GTEST_SKIP() << "the thread checker cannot start threads after a fork of many";
#endif
    two_bands_side_by_side();  // the parent's threads exist before the fork
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);  // a child that waits for threads it does not have ends here
        two_bands_side_by_side();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

}  // namespace
