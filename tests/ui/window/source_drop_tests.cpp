// Files and folders dropped onto the window select exactly what the dialogs select; other
// files are skipped and counted; a run under way refuses drops. Also the log's result
// lines, which open a result beside its source, and the keyboard's way through the window.

#include "support/test_support.h"
#include "ui/image_view.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <fstream>

namespace ui_test {
namespace {

namespace fs = std::filesystem;

// A drop of `paths` onto `target`, as the platform delivers it.
void drop_on(QWidget* target, const std::vector<fs::path>& paths) {
    // Both events keep only a pointer to this object, so it has to outlive them. sendEvent
    // delivers at once, so the handlers have returned before it goes out of scope.
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& path : paths) {
        urls << QUrl::fromLocalFile(qs(path));
    }
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // The enter event has to come first, because QApplication passes a drop on to the widget that
    // accepted the enter, which may be a parent of the target. A failed ASSERT here leaves only
    // this helper, and the calling test goes on.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    ASSERT_TRUE(drop.isAccepted());
}

// Everything a selection shows.
struct Selection {
    QString mode, entry, output_entry, count, output_summary;
    std::vector<fs::path> files;
    fs::path output_dir;
    QStringList log;
    // The defaulted comparison takes in each field, so a field added here is compared without
    // further work. It must also be filled in selection_of, and added to the printout below if a
    // failure is to show it.
    bool operator==(const Selection&) const = default;
};

// GoogleTest uses this to print both sides of a failed comparison. The output texts and folder are
// compared but not printed, and the files appear only as a number.
std::ostream& operator<<(std::ostream& out, const Selection& s) {
    return out << s.mode.toStdString() << " | " << s.entry.toStdString() << " | "
               << s.count.toStdString() << " | " << s.files.size() << " files | "
               << s.log.join(QStringLiteral(" / ")).toStdString();
}

Selection selection_of(ui::TextEnhancerGUI& gui) {
    QStringList log = gui.log_panel().lines();
    // A null QString equals an empty one, so this removes blank lines wherever they stand and
    // leaves only lines with text to be compared.
    log.removeAll(QString());
    const ui::SourceSelection& sources = gui.sources();
    // The values go to the members by position. Five of them are QStrings, so two that changed
    // places would still compile.
    return {sources.mode(),
            sources.source_text(),
            sources.output_text(),
            gui.summary().file_count(),
            gui.summary().output_summary(),
            sources.files(),
            sources.output_dir(),
            log};
}

// Each test starts with a folder of three images, one with an upper-case extension and one in a
// subfolder, beside two files that are not images.
class DropTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        folder = scratch / "素材";
        fs::create_directories(folder / "子");
        for (const char* name : {"a.png", "b.JPG", "子/c.webp"}) {
            test_support::write_image(folder / name, test_support::make_text_page(40, 30, 3));
        }
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before a test drops it.
        std::ofstream(folder / "notes.txt") << "x";
        std::ofstream(folder / "scan.pdf") << "x";
    }

    // The same choice made through the dialogs, in a window of its own.
    Selection through_dialogs(const QString& mode, const QStringList& answer) {
        // Destruction runs in reverse order, so the window goes before the root widget and the
        // desktop it was given.
        FakeDesktop other_desktop;
        QWidget other_root;
        ui::TextEnhancerGUI other(&other_root, other_desktop);
        other.sources().mode_button(mode)->click();
        // A new window's log already holds the line about its default preset. The dropping test
        // clears its log too, so only the lines of the selection itself are compared.
        other.log_panel().clear();
        // All the answers are set, and the mode decides which dialog asks for one. For an empty
        // list value(0) gives an empty string.
        other_desktop.file_answer = answer.value(0);
        other_desktop.files_answer = answer;
        other_desktop.folder_answer = answer.value(0);
        other.browse_input();
        return selection_of(other);
    }

    test_support::ScratchDir scratch;
    fs::path folder;
};

TEST_F(DropTest, DroppedFilesAndFoldersSelectAsTheDialogsDo) {
    // The two files are listed with b.JPG before a.png, so a drop that reorders files where the
    // dialogs do not shows up as a difference.
    const struct {
        const char* name;
        std::vector<fs::path> dropped;
        QString mode;
    } cases[] = {
        {"one file", {folder / "a.png"}, QStringLiteral("single")},
        {"two files", {folder / "b.JPG", folder / "a.png"}, QStringLiteral("multiple")},
        {"a folder", {folder}, QStringLiteral("folder")},
    };
    // The cases share one window, so each drop must also replace the selection and mode left by
    // the one before, while the dialog side starts in a fresh window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui->log_panel().clear();
        drop_on(root.get(), c.dropped);
        QStringList answer;
        for (const fs::path& path : c.dropped) {
            answer << qs(path);
        }
        EXPECT_EQ(selection_of(*gui), through_dialogs(c.mode, answer));
        EXPECT_TRUE(desktop.boxes.empty());
    }
}

TEST_F(DropTest, OtherFilesAreSkippedWithOneLineSayingHowMany) {
    // Of the four files two are images, so the mode becomes "multiple", the images keep the order
    // of the drop, and the log counts the other two.
    drop_on(root.get(),
            {folder / "notes.txt", folder / "a.png", folder / "scan.pdf", folder / "b.JPG"});
    EXPECT_EQ(sources().mode(), QStringLiteral("multiple"));
    EXPECT_EQ(sources().files(), (std::vector<fs::path>{folder / "a.png", folder / "b.JPG"}));
    EXPECT_EQ(log_lines().back(), QStringLiteral("已跳过 2 个非图片文件"));

    // Nothing but other files: the selection stays, the line still says so.
    const Selection before = selection_of(*gui);
    drop_on(root.get(), {folder / "notes.txt"});
    Selection after = selection_of(*gui);
    EXPECT_EQ(after.log.back(), QStringLiteral("已跳过 1 个非图片文件"));
    // The skip line is the one permitted change. With it taken off, the mode, texts, files, output
    // folder and earlier log lines must all equal the state before the drop.
    after.log.removeLast();
    EXPECT_EQ(after, before);
}

TEST_F(DropTest, FilesDroppedOnTheLogOrAnEntrySelectAndLeaveTheirTextAlone) {
    show_at(1150, 899);
    const QString log_before = log_view()->toPlainText();
    // In a scroll area the viewport is the widget that receives drops. An editable QPlainTextEdit
    // would by default insert the dropped URLs as text, so the unchanged log shows that the window
    // handled the drop instead.
    drop_on(log_view()->viewport(), {folder / "a.png"});
    EXPECT_EQ(sources().files(), std::vector<fs::path>{folder / "a.png"});
    EXPECT_EQ(log_view()->toPlainText(), log_before);
}

TEST_F(DropTest, DropDuringARunIsRefusedWithAMessage) {
    desktop.files_answer = {qs(folder / "a.png")};
    button(QStringLiteral("选择内容"))->click();
    // A run held inside its one source.
    Gate gate;
    // The replacement waits at the gate and then does the real work. It holds the gate by
    // reference, so the worker must be finished before this function returns.
    run().set_enhance_function(
        [this, &gate](run::RunQueue&, const fs::path& image, const fs::path& output,
                      const engine::RunSettings& settings, engine::SourceReadAhead*) {
            gate.arrive_and_wait();
            return gui->enhance_text_clarity(image, output, settings);
        });
    button(QStringLiteral("开始处理"))->click();
    // The drop must meet a run that has really begun, so the test waits for the worker to reach
    // the gate. The outcome is kept for later, since an ASSERT here would return while the worker
    // still waits.
    const bool arrived = gate.wait_for_arrival();
    const Selection before = selection_of(*gui);
    drop_on(root.get(), {folder});
    const Selection after = selection_of(*gui);
    gate.open();  // before any assertion can end the test with the worker held
    gui->finish_worker();

    ASSERT_TRUE(arrived);
    EXPECT_EQ(desktop.boxes,
              (std::vector<Box>{{QStringLiteral("information"), QStringLiteral("提示"),
                                 QStringLiteral("正在处理图片，请等处理结束后再拖入新的素材")}}));
    // Both snapshots were taken while the worker was held, so nothing but the drop could alter
    // them. The log is part of the comparison, so the refusal must add no line there.
    EXPECT_EQ(after, before);
}

TEST_F(DropTest, DoubleClickOnAResultLineOpensItBesideItsSource) {
    show_at(1150, 899);
    drop_on(root.get(), {folder / "a.png", folder / "b.JPG"});
    settings().style_button(QStringLiteral("color"))->click();
    button(QStringLiteral("开始处理"))->click();
    // qWaitFor keeps processing events while it waits, so work that the window does on its event
    // loop goes on during the run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !run().running(); }, 120000));
    // The result belongs to the second source, so opening the first one regardless of the line
    // clicked would fail the comparisons below.
    const fs::path result = folder / "enhanced" / "b_enhanced.JPG";
    const QString line = QStringLiteral("✓ 处理完成: ") + qs(result);
    ASSERT_TRUE(log_lines().contains(line)) << log_lines().join(QLatin1Char('\n')).toStdString();

    QTextBlock block = log_view()->document()->begin();
    while (block.isValid() && block.text() != line) {
        block = block.next();
    }
    QTextCursor cursor(block);
    // Four characters in, the click lands within the line's text. cursorRect gives viewport
    // coordinates, so the double click is sent to the viewport.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    const QPoint at = log_view()->cursorRect(cursor).center();
    QTest::mouseDClick(log_view()->viewport(), Qt::LeftButton, {}, at);

    ASSERT_NE(gui->preview_window(), nullptr);
    ui::PreviewWindow& preview = *gui->preview_window();
    EXPECT_TRUE(preview.isVisible());
    // The preview loads after the double click has returned, so both conditions are awaited: no
    // work left and a result to look at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.busy() && preview.shown(); }, 120000));
    ASSERT_TRUE(preview.shown()->error.empty()) << preview.shown()->error;
    EXPECT_EQ(test_support::count_differences(preview.shown()->after, decode_file(result)), 0);
    EXPECT_EQ(
        test_support::count_differences(preview.shown()->before, decode_file(folder / "b.JPG")), 0);
    EXPECT_EQ(preview.source_list()->currentText(), QStringLiteral("b.JPG"));
    EXPECT_FALSE(log_view()->toPlainText().isEmpty());
    EXPECT_FALSE(log_view()->isReadOnly()) << "the log stays editable";

    // Other lines open nothing, and a result line's text alone opens nothing either.
    preview.hide();
    // The second text is identical to the genuine result line but was appended directly to the
    // view. The preview was hidden beforehand, so being visible again would mean that the click
    // opened it.
    for (const QString& other : {QStringLiteral("正在处理: b.JPG"), line}) {
        log_view()->appendPlainText(other);
        QTextCursor typed(log_view()->document()->lastBlock());
        typed.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
        QTest::mouseDClick(log_view()->viewport(), Qt::LeftButton, {},
                           log_view()->cursorRect(typed).center());
        EXPECT_FALSE(preview.isVisible()) << other.toStdString();
    }
}

TEST_F(DropTest, TabReachesEveryControlAndLeavesTheLog) {
    drop_on(root.get(), {folder / "a.png"});
    show_at(1150, 899);
    // QApplication reports a focus widget only for the active window, so the window is shown and
    // activated before the focus is set.
    root->activateWindow();
    button(QStringLiteral("选择内容"))->setFocus();
    QSet<QWidget*> reached;
    // The focus is read before each Tab, so the starting button counts as reached. The 200 steps
    // must exceed the number of Tab stops, or controls late in the chain would be missed.
    for (int i = 0; i < 200; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        const bool control = widget->focusPolicy() & Qt::TabFocus;
        auto* radio = qobject_cast<QAbstractButton*>(widget);
        // Of a group of radio buttons, Tab enters at the checked one; arrows move within.
        const bool unchecked_radio =
            radio && radio->isCheckable() && radio->autoExclusive() && !radio->isChecked();
        // Hidden and disabled widgets cannot take the focus, so they are left out. Buttons that
        // are not auto-exclusive must be reached whether checked or not.
        if (control && widget->isVisible() && widget->isEnabled() && !unchecked_radio) {
            EXPECT_TRUE(reached.contains(widget))
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    // Shift+Tab goes back the same way.
    log_view()->setFocus();
    QTest::keyClick(log_view(), Qt::Key_Tab);
    QWidget* after_log = QApplication::focusWidget();
    EXPECT_NE(after_log, log_view()) << "Tab in the log moves the focus on";
    QTest::keyClick(after_log, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), log_view());
}

}  // namespace
}  // namespace ui_test
