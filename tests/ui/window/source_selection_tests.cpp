// "1. 导入素材" and "2. 输出设置": choosing sources in the three modes, the output folder,
// "打开输出", and the summary texts.

#include "support/test_support.h"
#include "ui/window_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace ui_test {
namespace {

namespace fs = std::filesystem;

// The file dialogs must receive exactly this text in both the single and the multiple mode. It
// lists *.tiff but not *.tif, in line with the folder search below, which passes over c.tif.
const QString image_filter =
    QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.webp *.heic *.heif *.avif)");

// Creates or overwrites a file of one byte. The parent folder must exist, since a stream that
// fails to open reports nothing here. The content is no image, which suffices because choosing
// sources goes by name.
void touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

// The helpers press the window's own buttons, found by their labels, so the tests cover the path
// from click to selection. click() returns only after its handlers have run, so the fake desktop's
// answer must be set beforehand.
class SourceSelectionTest : public WindowTest {
  protected:
    void choose_mode(const char* value) {
        sources().mode_button(QString::fromUtf8(value))->click();
    }
    void browse_input() { button(QStringLiteral("选择内容"))->click(); }
    void browse_output() { button(QStringLiteral("选择目录"))->click(); }
    void open_output() { button(QStringLiteral("打开输出"))->click(); }
    QString input_entry() const { return entry(QStringLiteral("input_entry"))->text(); }
    QString output_entry() const { return entry(QStringLiteral("output_entry"))->text(); }

    test_support::ScratchDir scratch;
};

TEST_F(SourceSelectionTest, SingleFileSetsTheSourceAndItsEnhancedFolder) {
    // The file is never created, since a path from the dialog is taken as it is. The space and the
    // Chinese characters must come through the conversion to QString and back unchanged.
    const fs::path file = scratch / "扫描 1.png";
    desktop.file_answer = qs(file);
    choose_mode("single");
    browse_input();

    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(desktop.dialogs[0].kind, QStringLiteral("file"));
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("选择图片文件"));
    EXPECT_EQ(desktop.dialogs[0].filter, image_filter);
    EXPECT_EQ(input_entry(), qs(file));
    EXPECT_EQ(sources().files(), std::vector<fs::path>{file});
    // The output folder is "enhanced" beside the source, and the entry shows the same path that
    // the selection holds.
    EXPECT_EQ(sources().output_dir(), scratch.path() / "enhanced");
    EXPECT_EQ(output_entry(), qs(scratch.path() / "enhanced"));
    EXPECT_EQ(summary().file_count(), QStringLiteral("1 张图片"));
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(SourceSelectionTest, SeveralFilesKeepTheDialogsOrderAndReplaceTheList) {
    // A first selection of two files gives the second one something to replace. The recorded
    // dialogs are then cleared, so that the count below covers only the second.
    desktop.files_answer = {qs(scratch / "old.png"), qs(scratch / "older.png")};
    browse_input();
    desktop.dialogs.clear();
    const fs::path sub = scratch / "子目录";
    // The answer is in neither name nor folder order, so sorting would show. The first file
    // decides the output folder: sub/c.png gives sub/enhanced, although the other two files lie
    // one level higher.
    desktop.files_answer = {qs(sub / "c.png"), qs(scratch / "a.jpg"), qs(scratch / "b.bmp")};
    browse_input();  // "multiple" is the start-up mode

    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("选择多个图片文件"));
    EXPECT_EQ(desktop.dialogs[0].filter, image_filter);
    EXPECT_EQ(input_entry(), QStringLiteral("已选择 3 个文件"));
    EXPECT_EQ(sources().files(),
              (std::vector<fs::path>{sub / "c.png", scratch / "a.jpg", scratch / "b.bmp"}));
    EXPECT_EQ(sources().output_dir(), sub / "enhanced");
    EXPECT_EQ(summary().file_count(), QStringLiteral("3 张图片"));

    // One file in this mode still reads as a count.
    desktop.files_answer = {qs(scratch / "a.jpg")};
    browse_input();
    EXPECT_EQ(input_entry(), QStringLiteral("已选择 1 个文件"));
    EXPECT_EQ(summary().file_count(), QStringLiteral("1 张图片"));
}

TEST_F(SourceSelectionTest, FolderSearchTakesImagesOfTheWholeTreeAndLogsTheirNumber) {
    const fs::path folder = scratch / "素材";
    // This is a directory despite its image extension. It must not count as a file itself, but the
    // search must still go into it.
    fs::create_directories(folder / "x.jpg");
    // Case does not matter, so a.JPG and b.Png count. c.tif is not a listed type, d.jpeg.txt ends
    // in .txt, and .png has no extension for std::filesystem because its only dot leads the name.
    // With e.webp from the subfolder that makes 3.
    for (const char* name : {"a.JPG", "b.Png", "c.tif", "d.jpeg.txt", ".png"}) {
        touch(folder / name);
    }
    touch(folder / "x.jpg" / "e.webp");
    desktop.folder_answer = qs(folder);
    choose_mode("folder");
    browse_input();

    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("选择文件夹"));
    ASSERT_EQ(sources().files().size(), 3u);
    // A directory listing has no fixed order, so the two files of the folder itself may come
    // either way round. They must still precede the file from the subfolder.
    const std::vector<fs::path> own(sources().files().begin(), sources().files().begin() + 2);
    EXPECT_TRUE((own == std::vector<fs::path>{folder / "a.JPG", folder / "b.Png"}) ||
                (own == std::vector<fs::path>{folder / "b.Png", folder / "a.JPG"}));
    EXPECT_EQ(sources().files()[2], folder / "x.jpg" / "e.webp");
    EXPECT_EQ(input_entry(), qs(folder));
    EXPECT_EQ(log_lines().back(), QStringLiteral("已找到 3 个图片文件"));
    EXPECT_EQ(sources().output_dir(), folder / "enhanced");
    EXPECT_EQ(summary().file_count(), QStringLiteral("文件夹内 3 张"));

    // The mode shown counts at the next refresh, not before.
    choose_mode("single");
    EXPECT_EQ(summary().file_count(), QStringLiteral("文件夹内 3 张"));
    gui->update_file_summary();
    // The summary's wording comes from the current mode and its number from the file list, so the
    // three files found by the folder search now read as a plain count.
    EXPECT_EQ(summary().file_count(), QStringLiteral("3 张图片"));
}

TEST_F(SourceSelectionTest, FolderWithoutImagesLeavesNothingToRun) {
    const fs::path folder = scratch / "空";
    fs::create_directories(folder);
    touch(folder / "notes.txt");
    desktop.folder_answer = qs(folder);
    choose_mode("folder");
    browse_input();
    EXPECT_TRUE(sources().files().empty());
    EXPECT_EQ(log_lines().back(), QStringLiteral("已找到 0 个图片文件"));
    // An empty list reads as nothing chosen even in folder mode, yet the output folder already
    // follows the chosen folder.
    EXPECT_EQ(summary().file_count(), QStringLiteral("未选择"));
    EXPECT_EQ(sources().output_dir(), folder / "enhanced");
}

TEST_F(SourceSelectionTest, CancelledSourceDialogChangesNothingButTheSummary) {
    desktop.files_answer = {qs(scratch / "1.png"), qs(scratch / "2.png"), qs(scratch / "3.png"),
                            qs(scratch / "4.png"), qs(scratch / "5.png")};
    browse_input();
    // A copy of the list, so that the comparison after the cancelled dialog is with the earlier
    // state and not with the list itself.
    const auto files = sources().files();
    const QString log_before = log_view()->toPlainText();

    choose_mode("folder");  // and cancel the folder dialog
    browse_input();
    EXPECT_EQ(sources().files(), files);
    EXPECT_EQ(sources().output_dir(), scratch.path() / "enhanced");
    EXPECT_EQ(input_entry(), QStringLiteral("已选择 5 个文件"));
    EXPECT_EQ(log_view()->toPlainText(), log_before);
    // The five files stay, but the mode button has already switched to folder mode and the
    // cancelled dialog still refreshes the summary, so the old list is counted in the folder
    // wording.
    EXPECT_EQ(summary().file_count(), QStringLiteral("文件夹内 5 张"));
}

TEST_F(SourceSelectionTest, OutputFolderChoiceLastsUntilTheNextSourceSelection) {
    const fs::path chosen = fs::path(u8"/结果");  // short enough to show whole
    desktop.folder_answer = qs(chosen);
    browse_output();
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_EQ(desktop.dialogs[0].title, QStringLiteral("选择输出目录"));
    EXPECT_EQ(sources().output_dir(), chosen);
    EXPECT_EQ(output_entry(), qs(chosen));
    EXPECT_EQ(summary().output_summary(), qs(chosen));

    // The next source selection sets the output folder anew beside its first file, and the folder
    // chosen by hand is dropped.
    desktop.files_answer = {qs(scratch / "a.png")};
    browse_input();
    EXPECT_EQ(sources().output_dir(), scratch.path() / "enhanced");

    // A cancelled output dialog changes nothing and does not refresh the summary.
    const QString shown = summary().output_summary();
    // The typed text makes a refresh visible: if the cancelled dialog updated the summary, it
    // would now read "typed". The empty folder answer stands for cancelling.
    type_into(QStringLiteral("output_entry"), QStringLiteral("typed"));
    desktop.folder_answer.clear();
    browse_output();
    EXPECT_EQ(sources().output_dir(), scratch.path() / "enhanced");
    EXPECT_EQ(summary().output_summary(), shown);
}

TEST_F(SourceSelectionTest, SummaryFollowsTheTrimmedOutputEntry) {
    // Up to 34 characters are shown whole. The slash with 33 letters makes exactly 34 and stays,
    // while the slash with 34 makes 35 and is cut to its first 34 with three dots added. The last
    // case uses a character of three UTF-8 bytes, so the limit must count characters and not
    // bytes.
    const struct {
        QString typed, shown;
    } cases[] = {
        {QStringLiteral("   \t "), QStringLiteral("将自动跟随素材目录生成")},
        {QStringLiteral("  /数据/输出  "), QStringLiteral("/数据/输出")},
        {QStringLiteral("/") + QString(33, QLatin1Char('a')),
         QStringLiteral("/") + QString(33, QLatin1Char('a'))},
        {QStringLiteral("/") + QString(34, QChar(0x56FE)),
         QStringLiteral("/") + QString(33, QChar(0x56FE)) + QStringLiteral("...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type_into(QStringLiteral("output_entry"), c.typed);
        gui->update_file_summary();
        EXPECT_EQ(summary().output_summary(), c.shown);
    }
}

TEST_F(SourceSelectionTest, OpenOutputWithNothingChosenSaysSo) {
    // The entry is blank and no output folder has been set, so there is nothing to fall back on.
    // The window says so in a message box and asks the shell for nothing.
    open_output();
    EXPECT_EQ(desktop.boxes,
              (std::vector<Box>{{QStringLiteral("information"), QStringLiteral("提示"),
                                 QStringLiteral("当前还没有可打开的输出目录")}}));
    EXPECT_TRUE(desktop.opened_folders.empty());
}

TEST_F(SourceSelectionTest, OpenOutputCreatesTheTrimmedEntryFolderWithItsParents) {
    const fs::path typed = scratch / "新建" / "一" / "二";
    // The chosen output folder differs from the text typed afterwards, which shows that the entry
    // wins. The chosen folder must not even be created.
    desktop.folder_answer = qs(scratch / "not used");
    browse_output();
    desktop.dialogs.clear();
    type_into(QStringLiteral("output_entry"),
              QStringLiteral("  ") + qs(typed) + QStringLiteral(" \t"));
    open_output();
    EXPECT_TRUE(fs::is_directory(typed));
    EXPECT_FALSE(fs::exists(scratch / "not used"));
    EXPECT_EQ(desktop.opened_folders, std::vector<fs::path>{typed});
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(SourceSelectionTest, OpenOutputWithABlankEntryUsesTheOutputFolder) {
    desktop.files_answer = {qs(scratch / "a.png")};
    browse_input();
    // Spaces alone count as an empty entry, so the output folder of the selection is used. It does
    // not exist yet and is created on opening.
    type_into(QStringLiteral("output_entry"), QStringLiteral("   "));
    open_output();
    EXPECT_TRUE(fs::is_directory(scratch / "enhanced"));
    EXPECT_EQ(desktop.opened_folders, std::vector<fs::path>{scratch / "enhanced"});
}

TEST_F(SourceSelectionTest, OpenOutputEndsSilentlyWhenTheFolderCannotBeCreated) {
    touch(scratch / "file");
    // Neither path can become a directory: a regular file already has the first name, and the
    // second would lie beneath that file. The expectations after the loop cover both attempts.
    for (const fs::path& impossible : {scratch / "file", scratch / "file" / "below"}) {
        SCOPED_TRACE(impossible.string());
        type_into(QStringLiteral("output_entry"), qs(impossible));
        open_output();
    }
    EXPECT_TRUE(desktop.opened_folders.empty());
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(SourceSelectionTest, OpenOutputReportsTheShellsFailure) {
    desktop.shell_succeeds = false;
    desktop.shell_error = QStringLiteral("没有文件管理器");
    // The folder already exists, so creating it cannot be what fails, and the message must carry
    // the shell's own error text.
    type_into(QStringLiteral("output_entry"), qs(scratch.path()));
    open_output();
    EXPECT_EQ(desktop.boxes,
              (std::vector<Box>{{QStringLiteral("error"), QStringLiteral("错误"),
                                 QStringLiteral("打开输出目录失败：没有文件管理器")}}));
}

// Paths handed to the program are shown as if they had been chosen in the dialogs.
TEST_F(SourceSelectionTest, PathsGivenToTheProgramAreShownAsIfChosen) {
    const fs::path folder = scratch / "扫描 件";
    fs::create_directories(folder / "sub");
    touch(folder / "a.png");
    touch(folder / "sub" / "b.JPG");
    touch(folder / "notes.txt");

    gui->open_paths({qs(folder)});
    EXPECT_TRUE(sources().mode_button(QStringLiteral("folder"))->isChecked());
    EXPECT_EQ(input_entry(), qs(folder));
    EXPECT_EQ(sources().files(),
              (std::vector<fs::path>{folder / "a.png", folder / "sub" / "b.JPG"}));
    EXPECT_EQ(log_lines().back(), QStringLiteral("已找到 2 个图片文件"));
    EXPECT_EQ(sources().output_dir(), folder / "enhanced");
    EXPECT_EQ(output_entry(), qs(folder / "enhanced"));
    EXPECT_EQ(summary().file_count(), QStringLiteral("文件夹内 2 张"));

    // A single file switches the mode from folder to single and replaces the list. The output
    // folder moves along with it, to "enhanced" inside sub.
    gui->open_paths({qs(folder / "sub" / "b.JPG")});
    EXPECT_TRUE(sources().mode_button(QStringLiteral("single"))->isChecked());
    EXPECT_EQ(sources().files(), std::vector<fs::path>{folder / "sub" / "b.JPG"});
    EXPECT_EQ(sources().output_dir(), folder / "sub" / "enhanced");
    EXPECT_EQ(summary().file_count(), QStringLiteral("1 张图片"));

    // Several paths: files as given, a folder among them brings the images of its tree.
    gui->open_paths({qs(scratch / "x.png"), qs(folder / "sub")});
    EXPECT_TRUE(sources().mode_button(QStringLiteral("multiple"))->isChecked());
    EXPECT_EQ(input_entry(), QStringLiteral("已选择 2 个文件"));
    EXPECT_EQ(sources().files(),
              (std::vector<fs::path>{scratch / "x.png", folder / "sub" / "b.JPG"}));
    // The first path decides here as well: x.png lies directly in the scratch folder, so the
    // output goes there and not beneath sub.
    EXPECT_EQ(sources().output_dir(), scratch.path() / "enhanced");
    // Checked once at the end, this covers all three calls: paths given to the program must bring
    // up neither a dialog nor a message.
    EXPECT_TRUE(desktop.dialogs.empty());
    EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(SourceSelectionTest, RelativePathsBecomeAbsoluteAndNoPathsChangeNothing) {
    gui->open_paths({});
    EXPECT_TRUE(sources().files().empty());
    EXPECT_EQ(summary().file_count(), QStringLiteral("未选择"));

    // The current directory belongs to the whole process, so it is put back before anything is
    // checked. The stored path must therefore have been made absolute inside open_paths, while the
    // scratch folder was still current.
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());
    gui->open_paths({QStringLiteral("页.png")});
    fs::current_path(before);
    EXPECT_EQ(sources().files(), std::vector<fs::path>{fs::absolute(scratch / "页.png")});
    EXPECT_EQ(sources().output_dir(), fs::absolute(scratch.path()) / "enhanced");
}

}  // namespace
}  // namespace ui_test
