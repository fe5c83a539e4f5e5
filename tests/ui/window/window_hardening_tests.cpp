// The window at its minimum size and with the keyboard: hints wrap, the progress bar keeps
// its width, Tab leaves the log; Qt's own texts in Chinese; a worker that cannot start.

#include "ui/qt_translations.h"
#include "ui/window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <system_error>

namespace ui_test {
namespace {

TEST_F(WindowTest, HintsShowTheirWholeTextAtTheMinimumSize) {
    show_at(860, 620);
    for (const char* name : {"scene_hint", "params_hint"}) {
        SCOPED_TRACE(name);
        const auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr);
        const QPoint right_end = label->mapTo(gui->right_panel(), QPoint(label->width(), 0));
        EXPECT_LE(right_end.x(), gui->right_canvas()->viewport()->width()) << "beyond the view";
        const int text_width = label->fontMetrics().horizontalAdvance(label->text());
        const int room = label->contentsRect().width();
        if (text_width > room) {
            // Too long for one line at this width: it must wrap into lines that all show.
            EXPECT_TRUE(label->wordWrap()) << text_width << " px of text in " << room << " px";
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
}

TEST_F(WindowTest, ProgressBarKeepsItsWidthWhateverItsLabelSays) {
    show_at(860, 620);
    const auto* bar = root->findChild<QProgressBar*>();
    auto* label = root->findChild<QLabel*>(QStringLiteral("progress_label"));
    const int width = bar->width();
    for (const QString& text :
         {QStringLiteral("准备处理中"), QStringLiteral("1/3"), QStringLiteral("12345/12345"),
          QStringLiteral("已完成"), QStringLiteral("正在停止"), QStringLiteral("已取消")}) {
        SCOPED_TRACE(text.toStdString());
        label->setText(text);
        show_at(860, 620);
        EXPECT_EQ(bar->width(), width);
    }
}

TEST_F(WindowTest, TabLeavesTheLog) {
    show_at(1150, 899);
    root->activateWindow();
    log_view()->setFocus();
    QTest::keyClick(log_view(), Qt::Key_Tab);
    EXPECT_FALSE(log_view()->toPlainText().contains(QLatin1Char('\t')));
    EXPECT_TRUE(log_view()->tabChangesFocus());
}

TEST(QtTranslations, QtsOwnTextsAreChineseWhereInstalled) {
    if (!ui::install_qt_translations(*QCoreApplication::instance())) {
        GTEST_SKIP() << "Qt's zh_CN translation is not installed";
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

// A system out of threads: the window goes back to idle and says so in an error box.
TEST_F(WindowTest, WorkerThatCannotStartLeavesTheWindowIdleWithAnErrorBox) {
    desktop.files_answer = {QStringLiteral("/nowhere/a.png")};
    button(QStringLiteral("选择内容"))->click();
    gui->run().set_start_thread([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    button(QStringLiteral("开始处理"))->click();
    EXPECT_FALSE(run().running());
    EXPECT_TRUE(button(QStringLiteral("开始处理"))->isEnabled());
    EXPECT_FALSE(button(QStringLiteral("停止"))->isEnabled());
    EXPECT_FALSE(run().drain_pending());
    ASSERT_EQ(desktop.boxes.size(), 1u);
    EXPECT_EQ(desktop.boxes[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(desktop.boxes[0].text.startsWith(QStringLiteral("无法开始处理: ")));
    EXPECT_EQ(summary().status(), QStringLiteral("就绪"));
    EXPECT_EQ(run().progress_text(), QStringLiteral("等待开始"));
    EXPECT_EQ(log_lines().back(), desktop.boxes[0].text);
    // No worker is left to wait for.
    EXPECT_TRUE(gui->wait_for_worker(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace ui_test
