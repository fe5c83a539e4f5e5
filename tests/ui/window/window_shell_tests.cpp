// The window's frame: the start-up state, the log, closing while idle, the layout's
// weights, and the parameter panel's scrolling.

#include "ui/wheel_steps.h"
#include "ui/window_fixture.h"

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

TEST_F(WindowTest, StartsIdleWithTheDefaultPresetAndNothingChosen) {
    EXPECT_EQ(root->windowTitle(),
              QStringLiteral("Quorvel图片文字清晰化工具 https://www.quorvel.com"));
    EXPECT_EQ(root->size(), QSize(1150, 899));
    EXPECT_EQ(root->minimumSize(), QSize(860, 620));
    // No native Windows style here: Fusion.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));

    const auto* progress_label = root->findChild<QLabel*>(QStringLiteral("progress_label"));
    ASSERT_NE(progress_label, nullptr);
    // Texts are gathered in a table so that each mismatch is reported under its own name, and one
    // failure does not hide the others.
    const struct {
        const char* name;
        QString shown, expected;
    } texts[] = {
        {"file count", summary().file_count(), QStringLiteral("未选择")},
        {"output summary", summary().output_summary(), QStringLiteral("将自动跟随素材目录生成")},
        {"status", summary().status(), QStringLiteral("就绪")},
        {"progress label", progress_label->text(), QStringLiteral("等待开始")},
        {"input mode", sources().mode(), QStringLiteral("multiple")},
        {"method", settings().method(), QStringLiteral("pil")},
        {"style", settings().style(), QStringLiteral("bw")},
        {"preset", settings().preset(), QStringLiteral("纯文字")},
        {"contrast entry", settings().contrast().entry_text(), QStringLiteral("2.0")},
        {"sharpness entry", settings().sharpness().entry_text(), QStringLiteral("3.0")},
        {"input entry", entry(QStringLiteral("input_entry"))->text(), QString()},
        {"output entry", entry(QStringLiteral("output_entry"))->text(), QString()},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.shown, t.expected);
    }
    // The numeric values are checked apart from the entry texts above, since a setting's text and
    // its value could drift apart.
    EXPECT_EQ(settings().contrast().value(), 2.0);
    EXPECT_EQ(settings().sharpness().value(), 3.0);
    EXPECT_EQ(run().progress(), 0.0);
    const auto* bar = root->findChild<QProgressBar*>();
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(button(QStringLiteral("开始处理"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("停止"))->isEnabled());
    EXPECT_FALSE(run().running());
    EXPECT_FALSE(run().stop_requested());
    // No thread has been started yet, so there is none to join, and the run's queue below must be
    // empty too.
    EXPECT_FALSE(run().worker_joinable());
    EXPECT_TRUE(sources().files().empty());
    EXPECT_TRUE(sources().output_dir().empty());
    EXPECT_FALSE(run().queue().try_take().has_value());
    EXPECT_FALSE(run().drain_pending());
    // The log is not empty at the start: applying the default preset writes one line. The text
    // ends in a newline, so each entry is closed before the next begins.
    EXPECT_EQ(log_view()->toPlainText(),
              QStringLiteral("已应用预设: 纯文字 - 对比度: 2.0, 锐度: 3.0\n"));
}

TEST_F(WindowTest, LogAppendsWholeTextsAndScrollsToTheEnd) {
    show_at(1150, 899);
    gui->log(QStringLiteral("处理错误: 第一行\n第二行"));
    for (int i = 0; i < 200; ++i) {
        gui->log(QStringLiteral("行 %1").arg(i));
    }
    const QStringList lines = log_lines();
    // One start-up line, two from the text with a line break in it, and 200 from the loop make
    // 203. The start-up line has index 0, so the error text begins at index 1.
    ASSERT_EQ(lines.size(), 1 + 2 + 200);
    EXPECT_EQ(lines[1], QStringLiteral("处理错误: 第一行"));
    EXPECT_EQ(lines[2], QStringLiteral("第二行"));
    EXPECT_EQ(lines.back(), QStringLiteral("行 199"));
    const QScrollBar* bar = log_view()->verticalScrollBar();
    // Without this the next check would prove nothing, since a bar with no range has both its
    // value and its maximum at 0.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(log_view()->isReadOnly());
}

TEST_F(WindowTest, CloseRequestWhileIdleClosesWithoutAsking) {
    show_at(1150, 899);
    // close() delivers the close event before it returns, so the outcome can be read at once. The
    // window object belongs to the fixture and can still be asked afterwards.
    root->close();
    EXPECT_TRUE(gui->window_destroyed());
    EXPECT_FALSE(root->isVisible());
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(WindowTest, ExtraWidthGoesThreeToTwoAndExtraHeightToLogAndPanel) {
    QWidget* log_section = log_view()->parentWidget();
    QWidget* panel = gui->right_canvas()->parentWidget();
    // The sections are reached through a known widget inside them, so these parent steps depend on
    // how the layout nests its widgets. A further container between them would make the test
    // measure the wrong widget.
    QWidget* input_section = button(QStringLiteral("选择内容"))->parentWidget()->parentWidget();
    QWidget* action_section = button(QStringLiteral("开始处理"))->parentWidget();
    show_at(1150, 899);
    const QSize log_before = log_section->size(), panel_before = panel->size();
    const int input_height = input_section->height(), action_height = action_section->height();

    // Of 250 extra pixels of width, three fifths (150) go to the left column and two fifths (100)
    // to the panel. The columns stand side by side, so each takes the full 100 of extra height, on
    // the left in the log alone.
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
    const QWidget* content = gui->right_panel();
    EXPECT_EQ(content->width(), gui->right_canvas()->viewport()->width());
    EXPECT_EQ(content->height(), content->heightForWidth(content->width()));
}

void send_wheel(QWidget* target, int delta) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The empty first QPoint means that no pixel distance is given, so only the angle in the
    // second one counts. A positive delta turns the wheel away from the user, which scrolls up.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

void send_crossing(QWidget* target, QEvent::Type type) {
    if (type == QEvent::Enter) {
        // Qt gives entering an event class of its own that carries positions, while leaving is a
        // plain QEvent. Sending them by hand makes the test independent of where the real pointer
        // is.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), target->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(target, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(target, &leave);
    }
}

TEST_F(WindowTest, WheelScrollsThePanelByNotchesOnlyWhileThePointerIsOverIt) {
    show_at(860, 620);
    QScrollBar* bar = gui->right_scrollbar();
    QSlider* slider = gui->contrast_scale();
    // One notch moves the bar by a tenth of the visible height, rounded down.
    const int unit = gui->right_canvas()->viewport()->height() / 10;
    // The steps below go down as far as three units. With a shorter range the bar would stop at
    // its end and the expected values could not be reached.
    ASSERT_GT(bar->maximum(), 3 * unit) << "the panel's content must overflow at minimum size";
    ASSERT_EQ(bar->value(), 0);
    const int slider_before = slider->value();

    send_crossing(gui->right_canvas(), QEvent::Enter);
    ASSERT_TRUE(gui->wheel_bound());
    // The event goes to a slider on purpose, since a QSlider would by default take the wheel and
    // change its own value. Here the bar must move from 0 to one unit and the slider must stay
    // put.
    send_wheel(slider, -ui::wheel_notch);  // one notch toward the user: down
    EXPECT_EQ(bar->value(), unit);
    send_wheel(slider, -2 * ui::wheel_notch);
    EXPECT_EQ(bar->value(), 3 * unit);
    for (int i = 0; i < 3; ++i) {
        // Three thirds of a notch add up to one whole notch upward, from three units back to two.
        // Deltas smaller than a notch must therefore be accumulated and not dropped.
        send_wheel(gui->right_panel(), ui::wheel_notch / 3);  // a touchpad's small deltas
    }
    EXPECT_EQ(bar->value(), 2 * unit);
    EXPECT_EQ(slider->value(), slider_before) << "the wheel belongs to the panel";

    send_crossing(gui->right_canvas(), QEvent::Leave);
    EXPECT_FALSE(gui->wheel_bound());
    // After the pointer has left, the wheel over the log or its viewport must leave the panel
    // where it was, at two units.
    send_wheel(log_view(), -ui::wheel_notch);
    send_wheel(log_view()->viewport(), -ui::wheel_notch);
    EXPECT_EQ(bar->value(), 2 * unit);
}

}  // namespace
}  // namespace ui_test
