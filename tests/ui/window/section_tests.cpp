// The window's sections on their own, each built on a plain frame and driven through its
// interface: what the façade relies on when it carries actions between them.

#include "support/test_support.h"
#include "ui/factor_control.h"
#include "ui/factor_text.h"
#include "ui/grid_place.h"
#include "ui/log_panel.h"
#include "ui/run_controller.h"
#include "ui/source_selection.h"
#include "ui/summary_bar.h"
#include "ui/window_fixture.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextBlock>

#include <fstream>
#include <ostream>
#include <string>

namespace ui_test {
namespace {

namespace fs = std::filesystem;

// A frame with a grid to build a section on, and the context of its handlers.
struct Frame {
    QObject context;
    QWidget widget;
    QGridLayout* grid = ui::make_grid(&widget, 0);
};

struct TypedCase {
    const char* name;
    const char* typed;
    double value;       // held afterwards
    const char* shown;  // in the entry afterwards
};

void PrintTo(const TypedCase& c, std::ostream* out) {
    *out << '"' << c.typed << "\" -> " << c.value << " shown as " << c.shown;
}

class FactorEntryTest : public ::testing::TestWithParam<TypedCase> {};

// One case per outcome of a confirmed entry, on a factor of range 0.5 .. 3.0 holding 2.0.
TEST_P(FactorEntryTest, ReturnAppliesANumberOrRestoresTheEntry) {
    const TypedCase& c = GetParam();
    Frame frame;
    ui::FactorControl factor(&frame.widget, 0.5, 3.0, &frame.context);
    factor.set(2.0);

    factor.entry()->selectAll();
    factor.entry()->insert(QString::fromUtf8(c.typed));  // typed over the shown value
    EXPECT_EQ(factor.value(), 2.0) << "typing alone applies nothing";
    QTest::keyClick(factor.entry(), Qt::Key_Return);

    EXPECT_EQ(factor.value(), c.value);
    EXPECT_EQ(factor.entry_text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(factor.slider()->value(), ui::scale_position(c.value, 0.5, 3.0));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FactorEntryTest,
    ::testing::Values(TypedCase{"accepted_shown_in_one_decimal", " 2.25 ", 2.25, "2.2"},
                      TypedCase{"clamped_to_the_maximum", "10", 3.0, "3.0"},
                      TypedCase{"clamped_to_the_minimum", "0.1", 0.5, "0.5"},
                      TypedCase{"refused_and_reverted", "2,5", 2.0, "2.0"}),
    [](const ::testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.name); });

TEST(LogPanelTest, AppendsWholeMessagesAndHandsOnADoubleClickedLine) {
    Frame frame;
    ui::LogPanel log(&frame.widget, frame.grid, &frame.context);
    QStringList clicked;
    log.on_line_double_clicked([&](const QString& line) { clicked << line; });
    log.append(QStringLiteral("一\n二"));
    log.append(QStringLiteral("三"));
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}));

    frame.widget.show();
    QTextCursor cursor(log.view()->document()->findBlockByNumber(1));
    const QPoint at = log.view()->cursorRect(cursor).center();
    QTest::mouseDClick(log.view()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(clicked, QStringList{QStringLiteral("二")});

    log.clear();
    EXPECT_TRUE(log.lines().isEmpty());
}

// A result line keeps the run's paths with it, byte for byte, while other lines (and edits
// above it) leave them in place; the text shown is the lossy one.
TEST(LogPanelTest, DoubleClickOnAResultLineHandsOnItsOwnPaths) {
    Frame frame;
    ui::LogPanel log(&frame.widget, frame.grid, &frame.context);
    std::vector<run::ResultPaths> opened;
    log.on_result_double_clicked([&](const run::ResultPaths& r) { opened.push_back(r); });
    const run::ResultPaths odd{"in/p\xFF.png", "out/p\xFF_enhanced.png"};
    log.append(QStringLiteral("正在处理: p\uFFFD.png"));
    log.append(QStringLiteral("✓ 处理完成: out/p\uFFFD_enhanced.png"), &odd);
    log.append(QStringLiteral("✓ 处理完成: 只是文字"));
    frame.widget.show();
    QTextCursor top(log.view()->document()->begin());
    top.insertText(QStringLiteral("用户加的一行\n"));

    const auto click_line = [&](int number) {
        QTextCursor cursor(log.view()->document()->findBlockByNumber(number));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        QTest::mouseDClick(log.view()->viewport(), Qt::LeftButton, {},
                           log.view()->cursorRect(cursor).center());
    };
    click_line(1);
    click_line(3);
    EXPECT_TRUE(opened.empty()) << "lines without paths open nothing, whatever their text";
    click_line(2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].source.native(), odd.source.native());
    EXPECT_EQ(opened[0].result.native(), odd.result.native());
}

class SourceSelectionSectionTest : public ::testing::Test {
  protected:
    ui::SourceSelection& make() {
        sources = std::make_unique<ui::SourceSelection>(
            &frame.widget, frame.grid, &frame.context, desktop, &frame.widget,
            ui::SourceSelection::Hooks{[this](const QString& line) { logged << line; },
                                       [this] { ++changes; }});
        return *sources;
    }

    Frame frame;
    FakeDesktop desktop;
    std::unique_ptr<ui::SourceSelection> sources;
    QStringList logged;
    int changes = 0;
    test_support::ScratchDir scratch;
};

// The façade refreshes the summary on `selection_changed`: after every source dialog, even a
// cancelled one, and after an output folder is chosen, but not after a cancelled one.
TEST_F(SourceSelectionSectionTest, SaysWhenTheSelectionMayHaveChanged) {
    ui::SourceSelection& selection = make();
    selection.browse_input();  // cancelled
    EXPECT_EQ(changes, 1);
    selection.browse_output();  // cancelled
    EXPECT_EQ(changes, 1);

    const fs::path folder = scratch / "图";
    fs::create_directories(folder);
    std::ofstream(folder / "a.png") << "x";
    desktop.folder_answer = qs(folder);
    selection.mode_button(QStringLiteral("folder"))->click();
    selection.browse_input();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(logged, QStringList{QStringLiteral("已找到 1 个图片文件")});
    EXPECT_TRUE(selection.folder_mode());

    desktop.folder_answer = qs(scratch / "出");
    selection.browse_output();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(selection.output_dir(), scratch / "出");
    EXPECT_EQ(desktop.boxes, std::vector<Box>{});
}

// A run from the controller alone: its lines reach the log, its status the bar, and its end
// the completion box, with the window idle again.
TEST(RunControllerTest, RunsAndDrainsIntoTheLogAndTheSummaryBar) {
    Frame frame;
    FakeDesktop desktop;
    test_support::ScratchDir scratch;
    ui::SummaryBar summary(&frame.widget, frame.grid);
    ui::LogPanel log(&frame.widget, frame.grid, &frame.context);
    ui::RunController controller(&frame.widget, frame.grid, &frame.context, desktop, &frame.widget,
                                 log, summary);
    controller.set_enhance_function(
        [](run::RunQueue&, const fs::path& image, const fs::path&, const engine::RunSettings&,
           engine::SourceReadAhead*) { return image.filename() != "bad.png"; });
    controller.set_after_worker_start(
        [&controller] { ASSERT_TRUE(controller.wait_for_worker(generous_wait)); });

    controller.enter_running();
    EXPECT_EQ(summary.status(), QStringLiteral("处理中"));
    EXPECT_EQ(controller.progress_text(), QStringLiteral("准备处理中"));
    controller.start_worker(run::RunInputs{
        {scratch / "a.png", scratch / "bad.png"}, scratch / "out", engine::RunSettings{}, {}});

    EXPECT_FALSE(controller.running());
    EXPECT_FALSE(controller.drain_pending());
    EXPECT_TRUE(controller.start_button()->isEnabled());
    EXPECT_EQ(summary.status(), QStringLiteral("处理完成"));
    EXPECT_EQ(controller.progress(), 100.0);
    EXPECT_EQ(log.lines().back(), QStringLiteral("处理结果: 成功 1 个, 失败 1 个"));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("✗ 处理失败: ") + qs(scratch / "bad.png")));
    EXPECT_EQ(desktop.boxes,
              (std::vector<Box>{{QStringLiteral("information"), QStringLiteral("完成"),
                                 QStringLiteral("图片处理完成！")}}));
}

}  // namespace
}  // namespace ui_test
