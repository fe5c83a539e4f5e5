// The window's frame: the start-up state, the log, closing while idle, the layout's
// weights, and the parameter panel's scrolling.

#include "support/run_support.h"
#include "window_fixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

namespace ui_test {
namespace {

TEST_F(WindowTest, StartsInTheDocumentedState) {
    EXPECT_EQ(root->windowTitle(),
              QStringLiteral("Quorvel图片文字清晰化工具 https://www.quorvel.com"));
    EXPECT_EQ(root->size(), QSize(1150, 899));
    EXPECT_EQ(root->minimumSize(), QSize(860, 620));
    // No native Windows style here: Fusion.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));

    // Each row carries its own name for the trace below, and the non-fatal checks let one run
    // report every row that differs.
    const struct {
        const char* name;
        QString shown, expected;
    } texts[] = {
        {"file_count_var", gui->file_count_var.get(), QStringLiteral("未选择")},
        {"output_summary_var", gui->output_summary_var.get(),
         QStringLiteral("将自动跟随素材目录生成")},
        {"status_var", gui->status_var.get(), QStringLiteral("就绪")},
        {"progress_text_var", gui->progress_text_var.get(), QStringLiteral("等待开始")},
        {"input_mode", gui->input_mode.get(), QStringLiteral("multiple")},
        {"processing_method", gui->processing_method.get(), QStringLiteral("pil")},
        {"color_mode", gui->color_mode.get(), QStringLiteral("bw")},
        {"scene_preset", gui->scene_preset.get(), QStringLiteral("纯文字")},
        {"contrast_entry_var", gui->contrast_entry_var.get(), QStringLiteral("2.0")},
        {"sharpness_entry_var", gui->sharpness_entry_var.get(), QStringLiteral("3.0")},
        {"input_path_var", gui->input_path_var.get(), QString()},
        {"output_path_var", gui->output_path_var.get(), QString()},
        {"start_button", gui->start_button->text(), QStringLiteral("开始处理")},
        {"stop_button", gui->stop_button->text(), QStringLiteral("停止")},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.shown, t.expected);
    }
    EXPECT_EQ(gui->contrast_var.get(), 2.0);
    EXPECT_EQ(gui->sharpness_var.get(), 3.0);
    EXPECT_EQ(gui->progress_var.get(), 0.0);
    EXPECT_EQ(gui->progress_bar->value(), gui->progress_bar->minimum());
    EXPECT_TRUE(gui->start_button->isEnabled());
    EXPECT_FALSE(gui->stop_button->isEnabled());
    EXPECT_FALSE(gui->is_processing);
    EXPECT_FALSE(gui->stop_event);
    EXPECT_FALSE(gui->processing_thread.joinable());
    EXPECT_TRUE(gui->input_files.empty());
    EXPECT_TRUE(gui->output_dir.empty());
    EXPECT_TRUE(test_support::take_all(gui->queue).empty());
    EXPECT_FALSE(gui->drain_timer->isActive());
    // The start-up preset has already written one line, which log tests must count before their
    // own.
    EXPECT_EQ(gui->log_text->toPlainText(),
              QStringLiteral("已应用预设: 纯文字 - 对比度: 2.0, 锐度: 3.0\n"));
}

TEST_F(WindowTest, LogAppendsWholeTextsAndScrollsToTheEnd) {
    // The view needs a laid-out size before its scroll range means anything.
    show_at(1150, 899);
    gui->log(QStringLiteral("处理错误: 第一行\n第二行"));
    for (int i = 0; i < 200; ++i) {
        gui->log(QStringLiteral("行 %1").arg(i));
    }
    const QStringList lines = log_lines();
    // One line from the start-up preset, two from the text with a line break and 200 from the loop
    // make 203. The check is fatal because the indexing below relies on that size.
    ASSERT_EQ(lines.size(), 1 + 2 + 200);
    EXPECT_EQ(lines[1], QStringLiteral("处理错误: 第一行"));
    EXPECT_EQ(lines[2], QStringLiteral("第二行"));
    EXPECT_EQ(lines.back(), QStringLiteral("行 199"));
    const QScrollBar* bar = gui->log_text->verticalScrollBar();
    // Without overflow the maximum would be 0, and the next check would hold even if nothing had
    // scrolled.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(gui->log_text->isReadOnly());
}

TEST_F(WindowTest, CloseRequestWhileIdleClosesWithoutAsking) {
    show_at(1150, 899);
    // The fixture still owns the root and the checks below read it, so closing has to hide the
    // widget without deleting it.
    root->close();
    EXPECT_TRUE(gui->window_destroyed());
    EXPECT_FALSE(root->isVisible());
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(WindowTest, ExtraWidthGoesThreeToTwoAndExtraHeightToLogAndPanel) {
    // The sections are reached as parents of known widgets, so this depends on the nesting: the
    // log view and the start button sit directly in their sections, the browse button one
    // container deeper.
    QWidget* log_section = gui->log_text->parentWidget();
    QWidget* panel = gui->right_canvas->parentWidget();
    QWidget* input_section = gui->browse_input_button->parentWidget()->parentWidget();
    QWidget* action_section = gui->start_button->parentWidget();
    show_at(1150, 899);
    // Sizes are copied now because the same widgets are resized in place by the second show_at().
    const QSize log_before = log_section->size(), panel_before = panel->size();
    const int input_height = input_section->height(), action_height = action_section->height();

    // The 250 extra pixels of width split 3:2 into 150 and 100. The 100 extra pixels of height go
    // in full to both the log and the panel, while the input and action sections keep their
    // heights.
    show_at(1150 + 250, 899 + 100);
    // Within a pixel of rounding.
    EXPECT_NEAR(log_section->width() - log_before.width(), 150, 1);
    EXPECT_NEAR(panel->width() - panel_before.width(), 100, 1);
    EXPECT_EQ(log_section->height() - log_before.height(), 100);
    EXPECT_EQ(panel->height() - panel_before.height(), 100);
    EXPECT_EQ(input_section->height(), input_height);
    EXPECT_EQ(action_section->height(), action_height);
    // The inner frame spans the view's width and keeps its content's height at that width
    // (the hints wrap, so the height follows the width).
    EXPECT_EQ(gui->right_panel->width(), gui->right_canvas->viewport()->width());
    EXPECT_EQ(gui->right_panel->height(),
              gui->right_panel->heightForWidth(gui->right_panel->width()));
}

// Sends one wheel event at the centre of `target`, with an angle delta and an empty pixel delta.
// Qt counts 120 to a notch, and a negative delta scrolls down. sendEvent() delivers before it
// returns, so callers can check the scroll bar right away.
void send_wheel(QWidget* target, int delta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Stands in for the pointer entering or leaving a widget, without moving a real cursor. Enter
// needs a QEnterEvent because it carries positions; any other type passed in is sent as a plain
// Leave.
void send_crossing(QWidget* target, QEvent::Type type) {
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), target->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(target, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(target, &leave);
    }
}

TEST_F(WindowTest, WheelScrollsThePanelByNotchesOnlyWhileThePointerIsOverIt) {
    show_at(860, 620);
    QScrollBar* bar = gui->right_scrollbar;
    // One notch is expected to move a tenth of the visible height, rounded down by integer
    // division: a viewport 505 pixels high gives 50.
    const int unit = gui->right_canvas->viewport()->height() / 10;
    // The bar travels as far as three units below; with a shorter range its value would be clamped
    // and the later comparisons would fail for an unrelated reason.
    ASSERT_GT(bar->maximum(), 3 * unit) << "the panel's content must overflow at minimum size";
    ASSERT_EQ(bar->value(), 0);
    const int slider_before = gui->contrast_scale->value();

    // The crossing goes to the canvas, while the wheel events that follow go to widgets inside it,
    // so the binding has to cover the panel's children as well.
    send_crossing(gui->right_canvas, QEvent::Enter);
    ASSERT_TRUE(gui->wheel_bound());
    send_wheel(gui->contrast_scale, -120);  // one notch toward the user: down
    EXPECT_EQ(bar->value(), unit);
    // Two notches in a single event: the bar goes from one unit to three.
    send_wheel(gui->contrast_scale, -240);
    EXPECT_EQ(bar->value(), 3 * unit);
    // Positive deltas scroll up: 3 × 40 = 120 is one notch, taking the bar from three units back
    // to two.
    for (int i = 0; i < 3; ++i) {
        send_wheel(gui->right_panel, 40);  // a touchpad's small deltas add up to one notch
    }
    EXPECT_EQ(bar->value(), 2 * unit);
    // A QSlider normally changes its value on a wheel event, so an unchanged value shows that the
    // events sent to it were taken before it handled them.
    EXPECT_EQ(gui->contrast_scale->value(), slider_before) << "the wheel belongs to the panel";

    send_crossing(gui->right_canvas, QEvent::Leave);
    EXPECT_FALSE(gui->wheel_bound());
    // Both the log view and its viewport are tried, since a scroll area receives wheel input
    // through its viewport. The panel's bar must stay at the two units reached above.
    send_wheel(gui->log_text, -120);
    send_wheel(gui->log_text->viewport(), -120);
    EXPECT_EQ(bar->value(), 2 * unit);
}

}  // namespace
}  // namespace ui_test
