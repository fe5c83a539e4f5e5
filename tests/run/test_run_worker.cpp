// The worker's edge: whatever escapes the run, it still ends with its summary and
// "finished", so no front end waits for ever and nothing terminates the program.

#include "run/run_worker.h"
#include "support/run_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using run::MessageKind;
using run::RunMessage;

run::EnhanceFunction succeeding() {
    return [](run::RunQueue&, const fs::path&, const fs::path&, const engine::RunSettings&,
              engine::SourceReadAhead*) { return true; };
}

// The put of one message fails once, as it would when memory runs out.
struct FailingPut {
    const char* name;
    std::string fails_on;  // the text the message starts with ("" for "finished")
};

void PrintTo(const FailingPut& put, std::ostream* os) {
    *os << put.name;
}

class RunWorkerTest : public ::testing::TestWithParam<FailingPut> {};

TEST_P(RunWorkerTest, RunEndsWithSummaryAndFinished) {
    run::RunQueue queue;
    bool failed_once = false;
    const std::string fails_on = GetParam().fails_on;
    queue.set_put_fault([&](const RunMessage& m) {
        const bool match = fails_on.empty()
                               ? m.kind() == MessageKind::finished
                               : m.kind() == MessageKind::log && m.text().rfind(fails_on, 0) == 0;
        if (match && !failed_once) {
            failed_once = true;
            throw std::bad_alloc();
        }
    });
    std::atomic<bool> stop{false};
    const run::RunInputs inputs{{"a.png", "b.png"}, "out", {}, {}};
    run::run_worker(inputs, queue, stop, succeeding());
    ASSERT_TRUE(failed_once);
    const std::vector<std::string> lines = test_support::message_lines(queue);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "finished");

    // The whole sequence: the run's own up to the failed put, then the edge's lines, each
    // once: the error line, the summary unless the run had posted it, and "finished".
    run::RunQueue untouched;
    run::process_images(inputs, untouched, stop, succeeding());
    std::vector<std::string> expected = test_support::message_lines(untouched);
    const std::string summary = "log: 处理结果: 成功 2 个, 失败 0 个";
    expected.erase(std::find(expected.begin(), expected.end(),
                             fails_on.empty() ? std::string("finished") : summary),
                   expected.end());
    expected.push_back("log: ✗ 处理出错: 内存不足");
    if (std::find(expected.begin(), expected.end(), summary) == expected.end()) {
        expected.push_back(summary);
    }
    expected.push_back("finished");
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(Puts, RunWorkerTest,
                         ::testing::Values(FailingPut{"Summary", "处理结果"},
                                           FailingPut{"Finished", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RunWorker, UntouchedRunIsExactlyTheWorkersOwn) {
    run::RunQueue with_edge;
    run::RunQueue without;
    std::atomic<bool> stop{false};
    const run::RunInputs inputs{{"a.png"}, "out", {}, {}};
    run::run_worker(inputs, with_edge, stop, succeeding());
    run::process_images(inputs, without, stop, succeeding());
    EXPECT_EQ(test_support::message_lines(with_edge), test_support::message_lines(without));
}

}  // namespace
