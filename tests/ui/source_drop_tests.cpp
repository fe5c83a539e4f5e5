// Files and folders dropped onto the window select exactly what the dialogs select; other
// files are skipped and counted; a run under way refuses drops. Also the log's result
// lines, which open a result beside its source, and the keyboard's way through the window.

#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "support/test_support.h"
#include "ui/image_view.h"
#include "window_fixture.h"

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
    // Both events only point to this data, so it has to live until the second one is sent;
    // sendEvent returns after the target has handled the event.
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& path : paths) {
        urls << QUrl::fromLocalFile(qs(path));
    }
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // with its own checks.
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
    // The comparison is member by member, so the order of the files and every log line count as
    // well.
    bool operator==(const Selection&) const = default;
};

// Used by GoogleTest when a comparison fails. It prints the number of files, not their paths, and
// leaves out the output entry, summary and folder; when two printed selections look alike, the
// difference lies in one of those.
std::ostream& operator<<(std::ostream& out, const Selection& s) {
    return out << s.mode.toStdString() << " | " << s.entry.toStdString() << " | "
               << s.count.toStdString() << " | " << s.files.size() << " files | "
               << s.log.join(QStringLiteral(" / ")).toStdString();
}

Selection selection_of(const ui::TextEnhancerGUI& gui) {
    QStringList log = gui.log_text->toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty text gives one empty string, so empties are removed and an empty log
    // becomes an empty list.
    log.removeAll(QString());
    // The values are matched to the members by position, and five of them in a row are strings, so
    // swapping two would still compile.
    return {gui.input_mode.get(),
            gui.input_path_var.get(),
            gui.output_path_var.get(),
            gui.file_count_var.get(),
            gui.output_summary_var.get(),
            gui.input_files,
            gui.output_dir,
            log};
}

class DropTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        folder = scratch / "素材";
        fs::create_directories(folder / "子");
        // The names cover an upper-case extension and an image in a subfolder. The text and PDF
        // names added below are the ones a drop has to skip.
        for (const char* name : {"a.png", "b.JPG", "子/c.webp"}) {
            test_support::write_image(folder / name, test_support::make_text_page(40, 30, 3));
        }
        std::ofstream(folder / "notes.txt") << "x";
        std::ofstream(folder / "scan.pdf") << "x";
    }

    // The same choice made through the dialogs, in a window of its own.
    Selection through_dialogs(const QString& mode, const QStringList& answer) {
        // The window is declared last and so is destroyed first, before the root widget and the
        // desktop it was given.
        FakeDesktop other_desktop;
        QWidget other_root;
        ui::TextEnhancerGUI other(&other_root, other_desktop);
        other.input_mode.button(mode)->click();
        // Clears whatever was logged while the window was built and the mode chosen, so that only
        // the browse below counts. The drop side clears its log just before the drop for the same
        // reason.
        other.log_text->clear();
        // All three answers are filled in, and the mode decides which dialog asks for one.
        // value(0) gives an empty string for an empty list instead of failing.
        other_desktop.file_answer = answer.value(0);
        other_desktop.files_answer = answer;
        other_desktop.folder_answer = answer.value(0);
        other.browse_input_button->click();
        return selection_of(other);
    }

    test_support::ScratchDir scratch;
    fs::path folder;
};

TEST_F(DropTest, DroppedFilesAndFoldersSelectAsTheDialogsDo) {
    const struct {
        const char* name;
        std::vector<fs::path> dropped;
        QString mode;
    } cases[] = {
        {"one file", {folder / "a.png"}, QStringLiteral("single")},
        {"two files", {folder / "b.JPG", folder / "a.png"}, QStringLiteral("multiple")},
        {"a folder", {folder}, QStringLiteral("folder")},
    };
    // One window takes the three drops in turn, while each is compared with a fresh window used
    // through its dialogs. Anything left over from an earlier drop, such as its output folder,
    // would therefore show as a difference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui->log_text->clear();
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
    drop_on(root.get(),
            {folder / "notes.txt", folder / "a.png", folder / "scan.pdf", folder / "b.JPG"});
    EXPECT_EQ(gui->input_mode.get(), QStringLiteral("multiple"));
    // The two images keep the order in which they were dropped, although other files stood before
    // and between them.
    EXPECT_EQ(gui->input_files, (std::vector<fs::path>{folder / "a.png", folder / "b.JPG"}));
    EXPECT_EQ(log_lines().back(), QStringLiteral("已跳过 2 个非图片文件"));

    // Nothing but other files: the selection stays, the line still says so.
    const Selection before = selection_of(*gui);
    drop_on(root.get(), {folder / "notes.txt"});
    Selection after = selection_of(*gui);
    EXPECT_EQ(after.log.back(), QStringLiteral("已跳过 1 个非图片文件"));
    // With its last line removed the log must equal the earlier one, which shows that exactly one
    // line was added and that the mode, files and output stayed as they were.
    after.log.removeLast();
    EXPECT_EQ(after, before);
}

TEST_F(DropTest, FilesDroppedOnTheLogOrAnEntrySelectAndLeaveTheirTextAlone) {
    show_at(1150, 899);
    const QString log_before = gui->log_text->toPlainText();
    // The log is a scroll area, so drag events reach its viewport, not the widget itself. A text
    // editor would by default insert dropped content; the unchanged text shows that it did not.
    drop_on(gui->log_text->viewport(), {folder / "a.png"});
    EXPECT_EQ(gui->input_files, std::vector<fs::path>{folder / "a.png"});
    EXPECT_EQ(gui->log_text->toPlainText(), log_before);
}

TEST_F(DropTest, DropDuringARunIsRefusedWithAMessage) {
    desktop.files_answer = {qs(folder / "a.png")};
    gui->browse_input_button->click();
    // A selection is made first, so that there is something for a refused drop to leave in place.
    const Selection before = selection_of(*gui);
    gui->is_processing = true;  // as between start and the run's end
    drop_on(root.get(), {folder});
    EXPECT_EQ(desktop.boxes,
              (std::vector<Box>{{QStringLiteral("information"), QStringLiteral("提示"),
                                 QStringLiteral("正在处理图片，请等处理结束后再拖入新的素材")}}));
    // The comparison includes the log, so the refusal may appear only in the message box.
    EXPECT_EQ(selection_of(*gui), before);
    // No run was started and nothing else would clear the flag, so it is reset here before the
    // window is torn down. The checks above are EXPECTs, which let the test reach this line.
    gui->is_processing = false;
}

TEST_F(DropTest, DoubleClickOnAResultLineOpensItBesideItsSource) {
    show_at(1150, 899);
    drop_on(root.get(), {folder / "a.png", folder / "b.JPG"});
    gui->color_mode.button(QStringLiteral("color"))->click();
    gui->start_button->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !gui->is_processing; }, 120000));
    // The result goes into "enhanced" beside its source, with "_enhanced" after the stem and the
    // extension kept as written: b.JPG becomes b_enhanced.JPG. The second of the two files is
    // used, so a preview that simply opened the first would fail the check on the source list.
    const fs::path result = folder / "enhanced" / "b_enhanced.JPG";
    const QString line = QStringLiteral("✓ 处理完成: ") + qs(result);
    ASSERT_TRUE(log_lines().contains(line)) << log_lines().join(QLatin1Char('\n')).toStdString();

    // Finds the block that holds the result line. The ASSERT above has shown that the line exists,
    // so the loop ends on a valid block.
    QTextBlock block = gui->log_text->document()->begin();
    while (block.isValid() && block.text() != line) {
        block = block.next();
    }
    QTextCursor cursor(block);
    // Four characters in, the point lies on the text and not at the edge of the line. cursorRect
    // answers in viewport coordinates, which is why the double click is sent to the viewport.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    const QPoint at = gui->log_text->cursorRect(cursor).center();
    QTest::mouseDClick(gui->log_text->viewport(), Qt::LeftButton, {}, at);

    ASSERT_NE(gui->preview_window, nullptr);
    ui::PreviewWindow& preview = *gui->preview_window;
    EXPECT_TRUE(preview.isVisible());
    // Both conditions are needed: the checks below dereference shown(), which must not be null by
    // then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.busy() && preview.shown(); }, 120000));
    ASSERT_TRUE(preview.shown()->error.empty()) << preview.shown()->error;
    const auto decoded = [](const fs::path& path) {
        return engine::decode_image(engine::read_file(path));
    };
    // No pixel may differ from the decoded file. JPEG is lossy, so an enhancement computed anew
    // could not be expected to match the saved result this exactly.
    EXPECT_EQ(test_support::count_differences(preview.shown()->after, decoded(result)), 0);
    EXPECT_EQ(test_support::count_differences(preview.shown()->before, decoded(folder / "b.JPG")),
              0);
    EXPECT_EQ(preview.source_list()->currentText(), QStringLiteral("b.JPG"));
    EXPECT_FALSE(gui->log_text->toPlainText().isEmpty());
    EXPECT_FALSE(gui->log_text->isReadOnly()) << "the log stays editable";

    // Other lines open nothing.
    EXPECT_FALSE(gui->open_result_line(QStringLiteral("正在处理: b.JPG")));
}

TEST_F(DropTest, TabReachesEveryControlAndLeavesTheLog) {
    drop_on(root.get(), {folder / "a.png"});
    show_at(1150, 899);
    root->activateWindow();
    gui->browse_input_button->setFocus();
    QSet<QWidget*> reached;
    // Tab runs through the widgets in a ring, and the set ignores repeats. The count only has to
    // exceed the number of stops in the window; the focused widget is recorded before each key, so
    // the starting button is included.
    for (int i = 0; i < 200; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // The policy is tested as a bit because StrongFocus and WheelFocus contain TabFocus too;
        // comparing for equality would miss those widgets.
        const bool control = widget->focusPolicy() & Qt::TabFocus;
        auto* radio = qobject_cast<QAbstractButton*>(widget);
        // Of a group of radio buttons, Tab enters at the checked one; arrows move within.
        const bool unchecked_radio =
            radio && radio->isCheckable() && radio->autoExclusive() && !radio->isChecked();
        if (control && widget->isVisible() && widget->isEnabled() && !unchecked_radio) {
            EXPECT_TRUE(reached.contains(widget))
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    // Shift+Tab goes back the same way.
    gui->log_text->setFocus();
    // By default a plain text editor takes Tab as a character to insert, which would trap the
    // keyboard here. Qt reports Shift+Tab as the separate key Backtab, sent below.
    QTest::keyClick(gui->log_text, Qt::Key_Tab);
    QWidget* after_log = QApplication::focusWidget();
    EXPECT_NE(after_log, gui->log_text) << "Tab in the log moves the focus on";
    QTest::keyClick(after_log, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), gui->log_text);
}

}  // namespace
}  // namespace ui_test
