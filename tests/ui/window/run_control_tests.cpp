// Runs from the window: start, the drain, stop, closing during a run. Sources are small
// generated images; a gate in the request seam holds the worker inside one source, so that
// every step is taken in a known order without any timing.

#include "engine/paths.h"
#include "support/test_support.h"
#include "ui/path_bridge.h"
#include "ui/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace ui_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A snapshot of the run controls, compared as one value. The tests fill it by position, so the
// field order matters: {true, false, false, false} is the idle window and {false, true, true,
// true} a run under way.
struct WindowState {
    bool start_enabled, stop_enabled, is_processing, pass_pending;
    bool operator==(const WindowState&) const = default;
};

// Common ground of the run tests. A typical test chooses images, may hold the worker at the gate,
// presses start and then lets finish_run bring the posted messages into the window before it
// compares log, status and boxes.
class RunTest : public WindowTest {
  protected:
    void TearDown() override {
        // This comes before the base teardown because a failed ASSERT leaves the test body early,
        // perhaps before the test's own gate.open().
        gate.open();  // never leave a worker waiting
        WindowTest::TearDown();
    }

    // Writes small images into a folder with a Chinese name and chooses them as sources.
    std::vector<fs::path> choose_images(const std::vector<std::string>& names) {
        const fs::path folder = scratch / "素材 一";
        fs::create_directories(folder);
        std::vector<fs::path> paths;
        desktop.files_answer.clear();
        // Each image gets its own seed, so the pages differ from one another yet come out the same
        // on each test run.
        unsigned seed = 1;
        for (const std::string& name : names) {
            // The names are UTF-8 bytes. Going through u8string makes the path read them as UTF-8
            // instead of the platform's narrow encoding, which matters for a name such as "页
            // 1.png".
            const fs::path path = folder / fs::path(std::u8string(name.begin(), name.end()));
            test_support::write_image(path, test_support::make_text_page(80, 60, 3, seed++));
            paths.push_back(path);
            desktop.files_answer << qs(path);
        }
        // The click comes last, since the answer of the fake file dialog has to be complete when
        // the button asks for it.
        button(QStringLiteral("选择内容"))->click();
        return paths;
    }

    // Every source goes through the real request; the one at `gated` waits at the gate.
    void gate_source(const fs::path& gated) {
        // Call this before pressing start. The path is captured by value because the function is
        // used long after this call has returned, on the worker's side.
        run().set_enhance_function(
            [this, gated](run::RunQueue&, const fs::path& image, const fs::path& output,
                          const engine::RunSettings& settings, engine::SourceReadAhead*) {
                // The match is by exact path, so a source has to be given as choose_images
                // returned it; any other source goes straight on to the real request.
                if (image == gated) {
                    gate.arrive_and_wait();
                }
                return gui->enhance_text_clarity(image, output, settings);
            });
    }

    // The worker has ended: one pass of the drain applies everything it posted.
    void finish_run() {
        // An ASSERT in a helper returns from the helper only. If the wait fails, the drain below
        // is skipped but the calling test still goes on to its own checks.
        ASSERT_TRUE(gui->wait_for_worker(generous_wait));
        gui->process_queue();
    }

    WindowState state() const {
        return {button(QStringLiteral("开始处理"))->isEnabled(),
                button(QStringLiteral("停止"))->isEnabled(), run().running(),
                run().drain_pending()};
    }

    // Takes the state at the moment a box opens, which is what a user would see behind it. Each
    // box adds one entry, so comparing the whole vector also checks how many boxes came.
    void record_state_while_boxes_open() {
        desktop.while_box_open = [this](const Box&) { states_in_box.push_back(state()); };
    }

    // The opening lines of a run's log. Tests also reach them by index: 1 is the output folder, 2
    // the choices. Choosing an output format other than the first adds a fourth line at index 3.
    QStringList header(std::size_t n, const fs::path& output, const QString& choices) const {
        return {QStringLiteral("开始处理 %1 个文件").arg(n),
                QStringLiteral("输出目录: ") + qs(output), QStringLiteral("处理方式: ") + choices};
    }
    // The first line shows the source by file name alone, the second the result by its whole path.
    static QStringList done_lines(const fs::path& source, const fs::path& result) {
        return {QStringLiteral("正在处理: ") + qs(source.filename()),
                QStringLiteral("✓ 处理完成: ") + qs(result)};
    }
    // Sources that were never begun count on neither side: a run of three stopped during its first
    // ends with 1 and 0.
    static QString result_line(int succeeded, int failed) {
        return QStringLiteral("处理结果: 成功 %1 个, 失败 %2 个").arg(succeeded).arg(failed);
    }

    // Expected at the end of a stopped run as well as a completed one; the window's status, not
    // this box, tells the two apart.
    const Box completion_box{QStringLiteral("information"), QStringLiteral("完成"),
                             QStringLiteral("图片处理完成！")};
    const QString default_choices = QStringLiteral("pil | 输出风格: bw | 场景: 纯文字");
    test_support::ScratchDir scratch;
    Gate gate;
    std::vector<WindowState> states_in_box;
};

TEST_F(RunTest, WholeRunShowsEveryFileAndEndsWithOneCompletionBox) {
    const auto sources = choose_images({"页 1.png", "b.jpg", "c.bmp"});
    const fs::path out = sources[0].parent_path() / "enhanced";
    // Set before start is pressed, so that no box can open unrecorded.
    record_state_while_boxes_open();

    // First run: the drain's own timer carries it to its end.
    button(QStringLiteral("开始处理"))->click();  // (the states during a run: see the stop tests)
    EXPECT_EQ(summary().file_count(), QStringLiteral("3 张图片"));
    // The wait handles events, which lets the drain's timer fire. A run counts as running until
    // the drain has applied its end, so this waits for the log and the box too, not just for the
    // worker. The 60000 ms are an upper bound.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !run().running(); }, 60000));

    // Ten lines in all: three of header, two for each of the three sources, and the result line.
    // Each result keeps its source's extension and gains "_enhanced" before it.
    QStringList expected = header(3, out, default_choices);
    expected << done_lines(sources[0], out / u8"页 1_enhanced.png")
             << done_lines(sources[1], out / "b_enhanced.jpg")
             << done_lines(sources[2], out / "c_enhanced.bmp") << result_line(3, 0);
    EXPECT_EQ(log_lines(), expected);
    EXPECT_EQ(summary().status(), QStringLiteral("处理完成"));
    EXPECT_EQ(run().progress_text(), QStringLiteral("已完成"));
    EXPECT_EQ(run().progress(), 100.0);
    const auto* bar = root->findChild<QProgressBar*>();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(desktop.boxes, std::vector<Box>{completion_box});
    // The window is already idle when the completion box opens: start is enabled and no further
    // pass is pending while the box is still up.
    EXPECT_EQ(states_in_box, (std::vector<WindowState>{{true, false, false, false}}));
    EXPECT_EQ(state(), (WindowState{true, false, false, false}));
    EXPECT_FALSE(run().queue().try_take().has_value());
    for (const char* name : {"页 1_enhanced.png", "b_enhanced.jpg", "c_enhanced.bmp"}) {
        SCOPED_TRACE(name);
        // EXPECT, not ASSERT: the test goes on to a second run.
        const cv::Mat result =
            decode_file(out / fs::path(std::u8string(name, name + std::strlen(name))));
        EXPECT_FALSE(result.empty());
        EXPECT_EQ(result.channels(), 1) << "style bw gives one grey channel";
        // Width comes first in cv::Size, so this is the 80 by 60 page that choose_images wrote;
        // the style changes the channels, not the size.
        EXPECT_EQ(result.size(), cv::Size(80, 60));
    }

    // Second run, driven pass by pass: the log starts afresh, the box comes once more.
    gui->log(QStringLiteral("之前的一行"));
    // The results of the first run are still in the folder. The same expected lines must come
    // again, so existing files do not alter the names, and the stray line logged above must be
    // gone.
    button(QStringLiteral("开始处理"))->click();
    finish_run();
    EXPECT_EQ(log_lines(), expected);
    EXPECT_EQ(desktop.boxes, (std::vector<Box>{completion_box, completion_box}));
    EXPECT_EQ(state(), (WindowState{true, false, false, false}));
}

TEST_F(RunTest, FailingFileLeavesItsThreeLinesAndTheRunGoesOn) {
    const auto sources = choose_images({"a.png", "bad.png", "c.png"});
    // Overwritten after it was chosen, so the file is accepted as a source and fails only when the
    // run reaches it.
    std::ofstream(sources[1], std::ios::binary | std::ios::trunc) << "not an image";
    const fs::path out = sources[0].parent_path() / "enhanced";

    button(QStringLiteral("开始处理"))->click();
    finish_run();
    const QStringList lines = log_lines();
    // Header 0 to 2, first source 3 and 4, the failing one 5 to 7, the last 8 and 9, result 10.
    // ASSERT, because the checks below index into the list.
    ASSERT_EQ(lines.size(), 3 + 2 + 3 + 2 + 1);
    EXPECT_EQ(lines.mid(3, 2), done_lines(sources[0], out / "a_enhanced.png"));
    EXPECT_EQ(lines[5], QStringLiteral("正在处理: bad.png"));
    // Only the start of the line is fixed here; the rest is the text of the error itself.
    EXPECT_TRUE(lines[6].startsWith(QStringLiteral("处理错误: "))) << lines[6].toStdString();
    EXPECT_EQ(lines[7], QStringLiteral("✗ 处理失败: ") + qs(sources[1]));
    EXPECT_EQ(lines.mid(8, 2), done_lines(sources[2], out / "c_enhanced.png"));
    EXPECT_EQ(lines.back(), result_line(2, 1));
    EXPECT_EQ(summary().status(), QStringLiteral("处理完成"));
    EXPECT_FALSE(fs::exists(out / "bad_enhanced.png"));
}

TEST_F(RunTest, StartWithoutSourcesOnlyShowsTheErrorBox) {
    // Compared with the text before the click and not with an empty log, so lines written while
    // the window was built do not matter.
    const QString log_before = log_view()->toPlainText();
    button(QStringLiteral("开始处理"))->click();
    EXPECT_EQ(desktop.boxes, (std::vector<Box>{{QStringLiteral("error"), QStringLiteral("错误"),
                                                QStringLiteral("请先选择输入图片或目录")}}));
    EXPECT_EQ(log_view()->toPlainText(), log_before);
    EXPECT_EQ(summary().status(), QStringLiteral("就绪"));
    EXPECT_EQ(run().progress_text(), QStringLiteral("等待开始"));
    EXPECT_EQ(run().progress(), 0.0);
    EXPECT_EQ(state(), (WindowState{true, false, false, false}));
    // No worker thread was started, so there is none to join.
    EXPECT_FALSE(run().worker_joinable());
}

TEST_F(RunTest, RunUsesTheChoicesAndFullPrecisionSlidersTakenAtItsStart) {
    const auto sources = choose_images({"a.png", "b.png"});
    settings().method_button(QStringLiteral("opencv"))->click();
    settings().style_button(QStringLiteral("color"))->click();
    gui->contrast_scale()->setValue(7382);  // a drag
    // 7382 is a slider position, not a factor. The factor is read back unrounded and compared
    // exactly further down, so a run that took the rounded text of the entry would fail.
    const double dragged = settings().contrast().value();
    // No Return follows, yet the run is expected to carry 3.0 for this text, neither 4.9 nor a
    // value outside what the factor allows.
    settings().sharpness().entry()->setText(QStringLiteral("4.9"));  // typed, never confirmed

    std::vector<engine::RunSettings> used;
    std::mutex used_mutex;
    run().set_enhance_function([&](run::RunQueue&, const fs::path& image, const fs::path& output,
                                   const engine::RunSettings& settings, engine::SourceReadAhead*) {
        {
            // The function runs on the worker. The lock covers just the push, so it is not held
            // while the worker waits at the gate.
            const std::lock_guard lock(used_mutex);
            used.push_back(settings);
        }
        if (image == sources[0]) {
            gate.arrive_and_wait();
        }
        return gui->enhance_text_clarity(image, output, settings);
    });
    button(QStringLiteral("开始处理"))->click();
    // The worker is now inside the first source. The changes below therefore fall after the start
    // and before the second source is begun, which is the case the test is about.
    ASSERT_TRUE(gate.wait_for_arrival());
    // Changed during the run: counts from the next run on.
    settings().style_button(QStringLiteral("bw"))->click();
    settings().contrast().entry()->setText(QStringLiteral("0.7"));
    QTest::keyClick(settings().contrast().entry(), Qt::Key_Return);
    gate.open();
    finish_run();

    // The second entry is the telling one: that source was begun after the changes and must still
    // show the settings of the start.
    ASSERT_EQ(used.size(), 2u);
    for (const engine::RunSettings& s : used) {
        EXPECT_EQ(s.method, engine::Method::opencv);
        EXPECT_EQ(s.color_mode, engine::ColorMode::color);
        EXPECT_EQ(s.contrast, dragged);
        EXPECT_EQ(s.sharpness, 3.0);
    }
    EXPECT_EQ(log_lines()[2], QStringLiteral("处理方式: opencv | 输出风格: color | 场景: 纯文字"));
    const cv::Mat result = decode_file(sources[0].parent_path() / "enhanced" / "a_enhanced.png");
    // Three channels confirm in the file itself that the switch to "bw" did not reach this run.
    EXPECT_EQ(result.channels(), 3);
}

TEST_F(RunTest, DocumentMethodReachesTheRunAndItsHeaderLine) {
    const auto sources = choose_images({"a.png"});
    settings().method_button(QStringLiteral("document"))->click();
    std::vector<engine::Method> used;
    run().set_enhance_function([&](run::RunQueue&, const fs::path& image, const fs::path& output,
                                   const engine::RunSettings& settings, engine::SourceReadAhead*) {
        // No lock is needed here: the test reads the vector only after finish_run has waited for
        // the worker.
        used.push_back(settings.method);
        return gui->enhance_text_clarity(image, output, settings);
    });
    button(QStringLiteral("开始处理"))->click();
    finish_run();
    EXPECT_EQ(used, std::vector<engine::Method>{engine::Method::document});
    EXPECT_EQ(log_lines()[2], QStringLiteral("处理方式: document | 输出风格: bw | 场景: 纯文字"));
    EXPECT_TRUE(fs::exists(sources[0].parent_path() / "enhanced" / "a_enhanced.png"));
}

TEST_F(RunTest, TypedOutputFolderIsWhereTheRunWrites) {
    const auto sources = choose_images({"a.png"});
    const fs::path previous = fs::current_path();
    // The folder typed below is relative, so the working directory decides where it lands. It
    // belongs to the whole process and is put back after the run.
    fs::current_path(scratch.path());
    // The outer blanks must be dropped and the inner one kept, giving "别处 输出".
    type_into(QStringLiteral("output_entry"), QStringLiteral("  别处 输出 "));
    button(QStringLiteral("开始处理"))->click();
    finish_run();
    fs::current_path(previous);

    const fs::path elsewhere = scratch / "别处 输出";
    // Qualified, because the local list of paths named sources hides the fixture's accessor.
    EXPECT_TRUE(WindowTest::sources().output_dir().is_absolute());
    // Asks whether both paths lead to the same folder, so a different spelling of the scratch path
    // does no harm.
    EXPECT_TRUE(fs::equivalent(WindowTest::sources().output_dir(), elsewhere));
    EXPECT_EQ(log_lines()[1],
              QStringLiteral("输出目录: ") + qs(WindowTest::sources().output_dir()));
    EXPECT_TRUE(fs::exists(elsewhere / "a_enhanced.png"));
    EXPECT_FALSE(fs::exists(sources[0].parent_path() / "enhanced"));
}

struct StopCase {
    std::size_t during;  // the source being processed when stop is pressed
    bool completed;      // the run still ends completed (no stop test was left)
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside StopCase.
// Failures then read "stop during source 0" instead of raw bytes.
void PrintTo(const StopCase& c, std::ostream* out) {
    *out << "stop during source " << c.during << (c.completed ? ", run completes" : "");
}

class StopTest : public RunTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, TwoStopPressesEndTheRunAfterTheSourceUnderWay) {
    const StopCase& c = GetParam();
    const auto sources = choose_images({"a.png", "b.png", "c.png"});
    const fs::path out = sources[0].parent_path() / "enhanced";
    const char* results[] = {"a_enhanced.png", "b_enhanced.png", "c_enhanced.png"};
    gate_source(sources[c.during]);
    record_state_while_boxes_open();
    button(QStringLiteral("开始处理"))->click();
    ASSERT_TRUE(gate.wait_for_arrival());

    // The worker is held at the gate and posts nothing more, so one pass empties the queue for
    // certain and puts the line of the current source into the log ahead of the stop lines.
    gui->process_queue();  // everything posted so far; the queue is then empty
    EXPECT_FALSE(run().queue().try_take().has_value());
    EXPECT_TRUE(run().drain_pending()) << "an empty pass arms the next one";
    button(QStringLiteral("停止"))->click();
    // The second press adds its own log line but changes nothing else, and the button stays
    // enabled while the run is stopping.
    button(QStringLiteral("停止"))->click();
    EXPECT_EQ(summary().status(), QStringLiteral("正在停止"));
    EXPECT_EQ(run().progress_text(), QStringLiteral("正在停止"));
    EXPECT_TRUE(run().stop_requested());
    EXPECT_EQ(state(), (WindowState{false, true, true, true}));
    gate.open();
    finish_run();

    // For a stop during source 0 this makes 8 lines: 3 of header, no finished source, 1 for the
    // start of a.png, 2 stop lines, its completion and the result. During source 2 two finished
    // sources add 4, giving 12.
    QStringList expected = header(3, out, default_choices);
    for (std::size_t i = 0; i < c.during; ++i) {
        expected << done_lines(sources[i], out / results[i]);
    }
    expected << QStringLiteral("正在处理: ") + qs(sources[c.during].filename())
             << QStringLiteral("正在停止处理...") << QStringLiteral("正在停止处理...")
             << QStringLiteral("✓ 处理完成: ") + qs(out / results[c.during])
             << result_line(static_cast<int>(c.during) + 1, 0);
    EXPECT_EQ(log_lines(), expected);
    EXPECT_EQ(summary().status(),
              c.completed ? QStringLiteral("处理完成") : QStringLiteral("处理已取消"));
    EXPECT_EQ(run().progress_text(),
              c.completed ? QStringLiteral("已完成") : QStringLiteral("已取消"));
    // A cancelled run shows full progress too; only the texts differ.
    EXPECT_EQ(run().progress(), 100.0);
    EXPECT_EQ(desktop.boxes, std::vector<Box>{completion_box});
    EXPECT_EQ(states_in_box, (std::vector<WindowState>{{true, false, false, false}}));
    for (std::size_t i = 0; i < 3; ++i) {
        // The source under way is finished and saved, hence "<=" and not "<"; those after it are
        // never begun.
        EXPECT_EQ(fs::exists(out / results[i]), i <= c.during) << results[i];
    }
    // Stop while idle does nothing.
    const QString log_after = log_view()->toPlainText();
    // Called directly, since the stop button is disabled by now and a click on it would do
    // nothing.
    gui->stop_processing();
    EXPECT_EQ(log_view()->toPlainText(), log_after);
}

// Stopping in the first of three leaves sources still to begin, so the run ends as cancelled. In
// the last one nothing is left to skip, and the same presses let it end as completed.
INSTANTIATE_TEST_SUITE_P(Sources, StopTest,
                         ::testing::Values(StopCase{0, false}, StopCase{2, true}),
                         [](const auto& row) {
                             return row.param.completed ? std::string("DuringLastSource")
                                                        : std::string("DuringFirstOfThree");
                         });

TEST_F(RunTest, CloseAnsweredNoLeavesTheRunAsItWas) {
    const auto sources = choose_images({"a.png", "b.png"});
    gate_source(sources[0]);
    button(QStringLiteral("开始处理"))->click();
    ASSERT_TRUE(gate.wait_for_arrival());
    // Set before close(), because the question is asked and answered within that call.
    desktop.yes_answer = false;
    root->close();

    EXPECT_EQ(desktop.boxes, (std::vector<Box>{{QStringLiteral("question"), QStringLiteral("确认"),
                                                QStringLiteral("正在处理图片，确定要退出吗？")}}));
    EXPECT_FALSE(gui->window_destroyed());
    EXPECT_FALSE(run().stop_requested());
    // The same state as in any run under way: refusing to quit must leave the stop button usable
    // and the drain pending.
    EXPECT_EQ(state(), (WindowState{false, true, true, true}));
    gate.open();
    finish_run();
    EXPECT_EQ(log_lines().back(), result_line(2, 0));
    EXPECT_EQ(summary().status(), QStringLiteral("处理完成"));
}

// Closing cancels the request under way: it writes nothing, leaves no temporary file, and
// no further source is begun.
TEST_F(RunTest, CloseAnsweredYesCancelsTheSourceUnderWayAndLeavesNothing) {
    const auto sources = choose_images({"a.png", "b.png", "c.png"});
    const fs::path out = sources[0].parent_path() / "enhanced";
    gate_source(sources[0]);
    // Shown first, so that the later check for a hidden window says something about the close.
    root->show();
    button(QStringLiteral("开始处理"))->click();
    ASSERT_TRUE(gate.wait_for_arrival());
    desktop.yes_answer = true;
    root->close();  // the worker stays at the gate: the wait ends at its bound

    EXPECT_TRUE(gui->window_destroyed());
    EXPECT_FALSE(root->isVisible());
    EXPECT_TRUE(run().stop_requested());
    EXPECT_TRUE(run().cancelled());
    EXPECT_FALSE(run().drain_pending());

    // The request under way meets the cancelled token and the run ends.
    gate.open();
    gui->finish_worker();
    // The existence test comes first because is_empty throws on a folder that is not there.
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "no result and no temporary file";
    EXPECT_EQ(desktop.boxes.size(), 1u) << "the question only; nothing drained after";
    std::vector<std::string> lines;
    // The drain ended with the window, so the messages are still in the queue and the test takes
    // them itself. Their text is UTF-8 in a std::string, which is why the expected lines are not
    // QStrings.
    while (auto m = run().queue().try_take()) {
        if (m->kind() == run::MessageKind::log)
            lines.push_back(m->text());
    }
    // (The first pass of the drain may have taken the opening lines already.)
    ASSERT_GE(lines.size(), 3u);
    // The cancelled source counts as failed, while the two that were never begun are not counted
    // at all.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"处理错误: 处理已取消",
                                        "✗ 处理失败: " + engine::path_to_utf8(sources[0]),
                                        "处理结果: 成功 0 个, 失败 1 个"}));
}

// The next run after a cancelled one starts with a fresh token.
TEST_F(RunTest, RunAfterACancelledOneIsNotCancelled) {
    const auto sources = choose_images({"a.png"});
    gate_source(sources[0]);
    button(QStringLiteral("开始处理"))->click();
    ASSERT_TRUE(gate.wait_for_arrival());
    desktop.yes_answer = true;
    root->close();
    // Without a cancelled first run the rest would prove nothing, so the test stops here if this
    // fails.
    ASSERT_TRUE(run().cancelled());
    gate.open();
    gui->finish_worker();
    gui->process_queue();  // the cancelled run's end, so that start is enabled again

    // Waits for the worker inside start, so the whole second run has been applied when the click
    // returns. The gated function is still installed, but its gate was opened above.
    run().set_after_worker_start([this] { ASSERT_TRUE(gui->wait_for_worker(generous_wait)); });
    button(QStringLiteral("开始处理"))->click();
    EXPECT_FALSE(run().cancelled());
    EXPECT_EQ(log_lines().back(), result_line(1, 0));
}

TEST_F(RunTest, CloseAfterTheWorkerFinishedButBeforeTheDrainStillAsks) {
    const auto sources = choose_images({"a.png"});
    gate_source(sources[0]);
    button(QStringLiteral("开始处理"))->click();
    ASSERT_TRUE(gate.wait_for_arrival());
    gate.open();
    ASSERT_TRUE(gui->wait_for_worker(generous_wait));  // "finished" is posted, not yet applied
    desktop.yes_answer = true;
    root->close();
    // One box means the question alone: the completion box belongs to a drain pass that never
    // came. ASSERT, as the next line reads the first element.
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].title, QStringLiteral("确认"));
    EXPECT_TRUE(gui->window_destroyed());
}

TEST_F(RunTest, WorkerDoneBeforeTheFirstPassIsAppliedWithinStart) {
    const auto sources = choose_images({"a.png", "b.png"});
    // The hook runs after the worker has been started and before the first pass of the drain,
    // which makes the rare case of a very fast worker certain.
    run().set_after_worker_start([this] { ASSERT_TRUE(gui->wait_for_worker(generous_wait)); });
    record_state_while_boxes_open();
    button(QStringLiteral("开始处理"))->click();

    // start_processing has returned: its one pass applied the whole run.
    EXPECT_EQ(desktop.boxes, std::vector<Box>{completion_box});
    EXPECT_EQ(states_in_box, (std::vector<WindowState>{{true, false, false, false}}));
    EXPECT_EQ(state(), (WindowState{true, false, false, false}));
    EXPECT_FALSE(run().queue().try_take().has_value());
    EXPECT_EQ(log_lines().back(), result_line(2, 0));
}

// "输出格式" offers its four entries with "与原图相同" first; the merged PDF alone asks
// "同时保存图片", which decides whether the images are kept beside it.
TEST_F(RunTest, OutputFormatReachesTheRunAndTheMergedRunKeepsImagesOnlyWhenAsked) {
    const ui::OutputFormatChoice& format = WindowTest::sources().output_format();
    QStringList entries;
    for (int i = 0; i < format.list()->count(); ++i) {
        entries << format.list()->itemText(i);
    }
    EXPECT_EQ(
        entries,
        (QStringList{QStringLiteral("与原图相同"), QStringLiteral("可搜索 PDF（每张一个）"),
                     QStringLiteral("可搜索 PDF（合并为一个）"), QStringLiteral("文字（.txt）")}));
    EXPECT_EQ(format.list()->currentIndex(), 0);
    EXPECT_FALSE(format.keep_images()->isEnabled());
    EXPECT_FALSE(format.keep_images()->isChecked());

    const auto sources = choose_images({"a.png", "b.png"});
    const fs::path out = sources[0].parent_path() / "enhanced";
    // Index 2 is the third entry, the merged PDF, and the one that enables the box for keeping
    // images.
    format.list()->setCurrentIndex(2);
    EXPECT_TRUE(format.keep_images()->isEnabled());
    // The order matters: both runs write to the same folder, so images kept by a first run with
    // true would still be there when the run with false checks that none exist.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        format.keep_images()->setChecked(keep);
        button(QStringLiteral("开始处理"))->click();
        finish_run();
        const QStringList lines = log_lines();
        ASSERT_GT(lines.size(), 3);
        EXPECT_EQ(lines[3], QStringLiteral("输出格式: 可搜索 PDF（合并为一个）"));
        // The merged file takes its name from the first source, a.png, and has one page per image.
        // It is looked up anywhere in the log instead of at a fixed index.
        EXPECT_TRUE(
            lines.contains(QStringLiteral("✓ 已合并为 PDF（2 页）: ") + qs(out / "enhanced_a.pdf")))
            << lines.join(QLatin1Char('\n')).toStdString();
        // The count is of sources, so it stays at 2 although a single PDF comes out.
        EXPECT_EQ(lines.back(), result_line(2, 0));
        EXPECT_EQ(fs::exists(out / "a_enhanced.png"), keep);
        EXPECT_EQ(fs::exists(out / "b_enhanced.png"), keep);
    }
}

}  // namespace
}  // namespace ui_test
