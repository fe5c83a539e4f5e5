/*
 * Lets the user choose source images and an output folder, and keeps both choices for the run. The
 * file dialogs, paths opened from outside and dropped files all end in choose_single_file,
 * choose_files or choose_folder. These fill files_ and the source entry, then propose an output
 * folder beside or inside the source. The callers finish with hooks_.selection_changed, after
 * files_ and output_dir_ are settled. settle_output_dir brings a typed output folder into
 * output_dir_.
 */
#include "ui/source_selection.h"

#include "engine/image_codec.h"
#include "run/folder_search.h"
#include "run/output_name.h"
#include "ui/desktop_services.h"
#include "ui/grid_place.h"
#include "ui/path_bridge.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <system_error>
#include <utility>

namespace ui {

namespace {

const QString single_mode = QStringLiteral("single");
const QString multiple_mode = QStringLiteral("multiple");
const QString folder_mode_value = QStringLiteral("folder");

constexpr int mode_spacing = 12;  // between one mode's radio and the next

// The one filter of both file dialogs:
// "图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.webp *.heic *.heif *.avif)".
QString image_filter() {
    // Only an asterisk is put in front, so the engine's extensions must carry their own dot:
    // ".jpg" becomes "*.jpg".
    QStringList patterns;
    for (const std::string_view extension : engine::image_extensions) {
        patterns << QStringLiteral("*") +
                        QString::fromUtf8(extension.data(),
                                          static_cast<qsizetype>(extension.size()));
    }
    return QStringLiteral("图片文件 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

// A line of an entry that takes the extra width, with buttons of the given texts at its right.
struct EntryLine {
    QWidget* line;
    // In the order of the texts given; callers pick them by index. The line widget owns them as
    // its children.
    std::vector<QPushButton*> buttons;
};

EntryLine entry_line(QWidget* section, TextVar& text, const QString& entry_name,
                     const QStringList& button_texts) {
    auto* line = new QWidget(section);
    QGridLayout* grid = make_strip(line, 0);
    auto* entry = new QLineEdit(line);
    entry->setObjectName(entry_name);
    text.bind(entry);
    std::vector<QPushButton*> buttons;
    for (const QString& button_text : button_texts) {
        buttons.push_back(new QPushButton(button_text, line));
    }
    place(grid, entry, 0, 0, Sticky::ew);
    int column = 1;
    for (QPushButton* button : buttons) {
        // The entry sits in column 0, so the buttons take columns 1, 2 and so on.
        place(grid, button, 0, column++, Sticky::w, Pad(control_gap, 0, 0, 0));
    }
    return {line, std::move(buttons)};
}

QLabel* note(const QString& text, QWidget* section) {
    return new QLabel(text, section);
}

}  // namespace

SourceSelection::SourceSelection(QWidget* left, QGridLayout* left_grid, QObject* context,
                                 DesktopServices& desktop, QWidget* dialog_parent, Hooks hooks)
    : desktop_(desktop), dialog_parent_(dialog_parent), hooks_(std::move(hooks)) {
    build_input_section(left, left_grid, context);
    build_output_section(left, left_grid, context);
}

void SourceSelection::build_input_section(QWidget* left, QGridLayout* left_grid, QObject* context) {
    const TitledSection section = make_section(QStringLiteral("1. 导入素材"), left);
    section.grid->setColumnStretch(0, 1);

    auto* modes = new QWidget(section.box);
    QGridLayout* modes_grid = make_grid(modes, 0);
    mode_.bind(new QButtonGroup(section.box));
    // The value is held by reference, which works because the mode names live at namespace scope.
    const struct {
        const char* label;
        const QString& value;
    } choices[] = {
        {"单张图片", single_mode}, {"多张图片", multiple_mode}, {"整个文件夹", folder_mode_value}};
    int column = 0;
    for (const auto& choice : choices) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.label), modes);
        mode_.add(button, choice.value);
        // The three radios get right gaps of 12, 12 and 0. A fourth choice would need this index
        // and the stretched column below moved on by one.
        const bool last = column == 2;
        place(modes_grid, button, 0, column++, Sticky::w, Pad(0, 0, last ? 0 : mode_spacing, 0));
    }
    // The empty column after the radios takes the spare width, so they stay together at the left.
    modes_grid->setColumnStretch(3, 1);
    mode_.set(multiple_mode);
    place(section.grid, modes, 0, 0, Sticky::ew);

    const EntryLine line = entry_line(section.box, source_text_, QStringLiteral("input_entry"),
                                      {QStringLiteral("选择内容")});
    place(section.grid, line.line, 1, 0, Sticky::ew, Pad(0, section_gap, 0, 0));
    place(section.grid,
          note(QStringLiteral(
                   "支持 jpg / png / jpeg / bmp / tiff / webp / heic / heif / avif，可批量处理。"),
               section.box),
          2, 0, Sticky::w, Pad(0, control_gap, 0, 0));
    place(left_grid, section.box, 0, 0, Sticky::ew);

    QObject::connect(line.buttons[0], &QPushButton::clicked, context, [this] { browse_input(); });
}

void SourceSelection::build_output_section(QWidget* left, QGridLayout* left_grid,
                                           QObject* context) {
    const TitledSection section = make_section(QStringLiteral("2. 输出设置"), left);
    section.grid->setColumnStretch(0, 1);

    const EntryLine line = entry_line(section.box, output_text_, QStringLiteral("output_entry"),
                                      {QStringLiteral("选择目录"), QStringLiteral("打开输出")});
    place(section.grid, line.line, 0, 0, Sticky::ew);
    place(section.grid,
          note(QStringLiteral("未手动指定时，会自动在原素材目录下生成 enhanced 文件夹。"),
               section.box),
          1, 0, Sticky::w, Pad(0, control_gap, 0, 0));
    output_format_ = std::make_unique<OutputFormatChoice>(section.box, section.grid, 2);
    place(left_grid, section.box, 1, 0, Sticky::ew, Pad(0, section_gap, 0, 0));

    QObject::connect(line.buttons[0], &QPushButton::clicked, context, [this] { browse_output(); });
    QObject::connect(line.buttons[1], &QPushButton::clicked, context,
                     [this] { open_output_folder(); });
}

// Tells only which radio is checked. Clicking a radio does not change files_, which may still come
// from the former mode.
bool SourceSelection::folder_mode() const {
    return mode_.get() == folder_mode_value;
}

// The checked mode decides which dialog opens. A cancelled dialog gives an empty result and keeps
// the former selection, but selection_changed is reported all the same.
void SourceSelection::browse_input() {
    const QString mode = mode_.get();
    if (mode == single_mode) {
        const QString file =
            desktop_.open_file(dialog_parent_, QStringLiteral("选择图片文件"), image_filter());
        if (!file.isEmpty()) {
            choose_single_file(file);
        }
    } else if (mode == multiple_mode) {
        const QStringList files =
            desktop_.open_files(dialog_parent_, QStringLiteral("选择多个图片文件"), image_filter());
        if (!files.isEmpty()) {
            choose_files(files);
        }
    } else if (mode == folder_mode_value) {
        const QString folder = desktop_.open_folder(dialog_parent_, QStringLiteral("选择文件夹"));
        if (!folder.isEmpty()) {
            choose_folder(folder);
        }
    }
    hooks_.selection_changed();
}

// One folder selects folder mode and one file single mode. Several paths select multiple mode,
// with each folder replaced by the images found in it: a folder of three images and one file give
// four entries.
void SourceSelection::open_paths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& path : paths) {
        std::error_code ec;
        // Relative paths are resolved against the current directory and then tidied, so
        // "a/../b.jpg" ends in "b.jpg". The error_code form does not throw for a path that cannot
        // be resolved; that path is kept as given.
        const std::filesystem::path p = std::filesystem::absolute(to_path(path), ec);
        absolute << (ec ? path : to_qstring(p.lexically_normal()));
    }
    std::error_code ec;
    if (absolute.size() == 1 && std::filesystem::is_directory(to_path(absolute.front()), ec)) {
        mode_.set(folder_mode_value);
        choose_folder(absolute.front());
    } else if (absolute.size() == 1) {
        mode_.set(single_mode);
        choose_single_file(absolute.front());
    } else if (absolute.size() > 1) {
        QStringList files;
        for (const QString& path : absolute) {
            if (std::filesystem::is_directory(to_path(path), ec)) {
                for (const std::filesystem::path& found : run::find_images(to_path(path))) {
                    files << to_qstring(found);
                }
            } else {
                files << path;
            }
        }
        mode_.set(multiple_mode);
        // Folders without images can leave the list empty, and choose_files must not get an empty
        // list.
        if (!files.isEmpty()) {
            choose_files(files);
        }
    }
    hooks_.selection_changed();
}

// Images win over a folder: the folder counts only when the drop has no image. With neither, the
// former selection stays, but skipped files are still logged. Two images and one skipped file give
// multiple mode and a log line saying 1.
void SourceSelection::take_drop(const DropChoice& choice) {
    if (choice.images.size() == 1) {
        mode_.set(single_mode);
        choose_single_file(to_qstring(choice.images.front()));
    } else if (!choice.images.empty()) {
        mode_.set(multiple_mode);
        QStringList files;
        for (const std::filesystem::path& image : choice.images) {
            files << to_qstring(image);
        }
        choose_files(files);
    } else if (choice.folder) {
        mode_.set(folder_mode_value);
        choose_folder(to_qstring(*choice.folder));
    }
    if (choice.skipped > 0) {
        hooks_.log(QStringLiteral("已跳过 %1 个非图片文件").arg(choice.skipped));
    }
    hooks_.selection_changed();
}

// For /photos/a.jpg the source folder is /photos, and the output folder is proposed inside it.
void SourceSelection::choose_single_file(const QString& file) {
    source_text_.set(file);
    files_ = {to_path(file)};
    propose_output_dir(files_.front().parent_path());
}

// The list must not be empty, since front() is read below. The entry shows only the count; the
// paths themselves are in files_. The output folder follows the first file, even when the others
// lie elsewhere.
void SourceSelection::choose_files(const QStringList& files) {
    source_text_.set(QStringLiteral("已选择 %1 个文件").arg(files.size()));
    files_.clear();
    for (const QString& file : files) {
        files_.push_back(to_path(file));
    }
    propose_output_dir(files_.front().parent_path());
}

// Searches the folder at once, so files_ reflects its images at this moment. A folder without
// images leaves files_ empty and logs 0, yet the output folder is still proposed.
void SourceSelection::choose_folder(const QString& folder) {
    source_text_.set(folder);
    files_ = run::find_images(to_path(folder));
    hooks_.log(QStringLiteral("已找到 %1 个图片文件").arg(files_.size()));
    propose_output_dir(to_path(folder));
}

// Replaces any earlier output folder, including one picked in browse_output, so a new source moves
// the output with it. The folder is only named here, not created.
void SourceSelection::propose_output_dir(const std::filesystem::path& source_folder) {
    output_dir_ = source_folder / run::default_output_folder_name;
    output_text_.set(to_qstring(output_dir_));
}

void SourceSelection::browse_output() {
    const QString folder = desktop_.open_folder(dialog_parent_, QStringLiteral("选择输出目录"));
    if (folder.isEmpty()) {
        return;
    }
    output_text_.set(folder);
    // Entry and path are set together, so that output_dir_ is right even if the entry is later
    // cleared.
    output_dir_ = to_path(folder);
    hooks_.selection_changed();
}

void SourceSelection::open_output_folder() {
    const QString typed = output_text_.get().trimmed();
    // What the entry says now wins over the stored folder, so a typed path opens without being
    // settled first. output_dir_ itself is not changed.
    const std::filesystem::path folder = typed.isEmpty() ? output_dir_ : to_path(typed);
    if (folder.empty()) {
        desktop_.information(dialog_parent_, QStringLiteral("提示"),
                             QStringLiteral("当前还没有可打开的输出目录"));
        return;
    }
    std::error_code ec;
    // The proposed folder may not exist yet, so it is made before opening. An existing folder is
    // no error; the check below also catches a path that names a file.
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return;  // cannot be created: nothing to open, and no message
    }
    QString error;
    if (!desktop_.open_folder_in_shell(folder, error)) {
        desktop_.error(dialog_parent_, QStringLiteral("错误"),
                       QStringLiteral("打开输出目录失败：") + error);
    }
}

// Takes over what the user typed, which no signal has stored, and returns the folder to use. With
// /home/u as the current directory, "out" becomes /home/u/out. A blank entry keeps the last
// output_dir_, which is empty if none was ever chosen.
std::filesystem::path SourceSelection::settle_output_dir() {
    const QString typed = output_text_.get().trimmed();
    if (!typed.isEmpty()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(to_path(typed), ec);
        // If the path cannot be made absolute, the typed one is used as it stands.
        output_dir_ = ec ? to_path(typed) : std::move(absolute);
    }
    return output_dir_;
}

}  // namespace ui
