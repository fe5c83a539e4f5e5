// Sections "1. 导入素材" and "2. 输出设置": choosing the sources and the output folder,
// opening the output folder, and the two selection texts of the summary bar.

#include "engine/image_codec.h"
#include "run/folder_search.h"
#include "ui/grid_place.h"
#include "ui/path_bridge.h"
#include "ui/summary_text.h"
#include "ui/text_enhancer_gui.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <system_error>

namespace ui {

namespace {

// Appended to the source folder by the three choose_ methods below.
const QString default_output_name = QStringLiteral("enhanced");

// The one filter of both file dialogs: "图片文件 (*.jpg *.jpeg *.png *.bmp *.tiff *.webp)".
QString image_filter() {
    // Built from engine::image_extensions, so a format added there shows up in the dialogs without
    // a change here.
    QStringList patterns;
    for (const std::string_view extension : engine::image_extensions) {
        patterns << QStringLiteral("*") +
                        QString::fromUtf8(extension.data(),
                                          static_cast<qsizetype>(extension.size()));
    }
    return QStringLiteral("图片文件 (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace

void TextEnhancerGUI::build_input_section(QWidget* left, QGridLayout* left_grid) {
    auto* section = new QGroupBox(QStringLiteral("1. 导入素材"), left);
    QGridLayout* grid = make_grid(section, 12);
    grid->setColumnStretch(0, 1);

    auto* modes = new QWidget(section);
    QGridLayout* modes_grid = make_grid(modes, 0);
    input_mode.bind(new QButtonGroup(section));
    // browse_input() and update_file_summary() compare against these value strings, so a changed
    // value must be changed there and in open_paths() too.
    const struct {
        const char* label;
        const char* value;
    } choices[] = {{"单张图片", "single"}, {"多张图片", "multiple"}, {"整个文件夹", "folder"}};
    int column = 0;
    for (const auto& choice : choices) {
        auto* button = new QRadioButton(QString::fromUtf8(choice.label), modes);
        input_mode.add(button, QString::fromUtf8(choice.value));
        // Read before column++ in the next statement; the third radio, at column 2, gets 0 where
        // the others get 12.
        const bool last = column == 2;
        place(modes_grid, button, 0, column++, Sticky::w, Pad(0, 0, last ? 0 : 12, 0));
    }
    // The empty fourth column takes the spare width, which keeps the radios together.
    modes_grid->setColumnStretch(3, 1);
    // Selects the starting mode, once the radios it chooses from have been added.
    input_mode.set(QStringLiteral("multiple"));
    place(grid, modes, 0, 0, Sticky::ew);

    auto* line = new QWidget(section);
    QGridLayout* line_grid = make_grid(line, 0);
    line_grid->setColumnStretch(0, 1);
    auto* entry = new QLineEdit(line);
    input_path_var.bind(entry);
    browse_input_button = new QPushButton(QStringLiteral("选择内容"), line);
    place(line_grid, entry, 0, 0, Sticky::ew);
    place(line_grid, browse_input_button, 0, 1, Sticky::w, Pad(8, 0, 0, 0));
    place(grid, line, 1, 0, Sticky::ew, Pad(0, 10, 0, 0));

    // This text is fixed, unlike the dialog filter, so it has to be edited by hand when the
    // supported formats change.
    place(grid,
          new QLabel(QStringLiteral("支持 jpg / png / jpeg / bmp / tiff / webp，可批量处理。"),
                     section),
          2, 0, Sticky::w, Pad(0, 8, 0, 0));
    place(left_grid, section, 0, 0, Sticky::ew);

    // With context_ as the context object, Qt drops the connection when that object is destroyed,
    // and the lambda no longer runs with this window's pointer.
    QObject::connect(browse_input_button, &QPushButton::clicked, context_.get(),
                     [this] { browse_input(); });
}

void TextEnhancerGUI::build_output_section(QWidget* left, QGridLayout* left_grid) {
    auto* section = new QGroupBox(QStringLiteral("2. 输出设置"), left);
    QGridLayout* grid = make_grid(section, 12);
    grid->setColumnStretch(0, 1);

    auto* line = new QWidget(section);
    QGridLayout* line_grid = make_grid(line, 0);
    line_grid->setColumnStretch(0, 1);
    auto* entry = new QLineEdit(line);
    output_path_var.bind(entry);
    browse_output_button = new QPushButton(QStringLiteral("选择目录"), line);
    open_output_button = new QPushButton(QStringLiteral("打开输出"), line);
    place(line_grid, entry, 0, 0, Sticky::ew);
    place(line_grid, browse_output_button, 0, 1, Sticky::w, Pad(8, 0, 0, 0));
    place(line_grid, open_output_button, 0, 2, Sticky::w, Pad(8, 0, 0, 0));
    place(grid, line, 0, 0, Sticky::ew);

    // The folder name in this hint repeats default_output_name; keep the two the same.
    place(grid,
          new QLabel(QStringLiteral("未手动指定时，会自动在原素材目录下生成 enhanced 文件夹。"),
                     section),
          1, 0, Sticky::w, Pad(0, 8, 0, 0));
    place(left_grid, section, 1, 0, Sticky::ew, Pad(0, 10, 0, 0));

    QObject::connect(browse_output_button, &QPushButton::clicked, context_.get(),
                     [this] { browse_output(); });
    QObject::connect(open_output_button, &QPushButton::clicked, context_.get(),
                     [this] { open_output_folder(); });
}

// The mode picks the dialog. A cancelled dialog returns an empty result, which leaves the sources
// and output folder as they were.
void TextEnhancerGUI::browse_input() {
    const QString mode = input_mode.get();
    if (mode == QStringLiteral("single")) {
        const QString file =
            desktop_.open_file(root, QStringLiteral("选择图片文件"), image_filter());
        if (!file.isEmpty()) {
            choose_single_file(file);
        }
    } else if (mode == QStringLiteral("multiple")) {
        const QStringList files =
            desktop_.open_files(root, QStringLiteral("选择多个图片文件"), image_filter());
        if (!files.isEmpty()) {
            choose_files(files);
        }
    } else if (mode == QStringLiteral("folder")) {
        const QString folder = desktop_.open_folder(root, QStringLiteral("选择文件夹"));
        if (!folder.isEmpty()) {
            choose_folder(folder);
        }
    }
    update_file_summary();
}

// Selects sources without a dialog, setting the mode to suit the paths: one folder gives "folder",
// one other path "single", several "multiple". An empty list changes no selection and only
// refreshes the summary.
void TextEnhancerGUI::open_paths(const QStringList& paths) {
    QStringList absolute;
    for (const QString& path : paths) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(to_path(path), ec);
        // lexically_normal() works on the text alone, turning /a/./b/../c.png into /a/c.png; a
        // path that cannot be made absolute is kept as given.
        absolute << (ec ? path : to_qstring(p.lexically_normal()));
    }
    std::error_code ec;
    // On an error is_directory() returns false, so a path that does not exist goes on to the
    // single-file branch.
    if (absolute.size() == 1 && std::filesystem::is_directory(to_path(absolute.front()), ec)) {
        input_mode.set(QStringLiteral("folder"));
        choose_folder(absolute.front());
    } else if (absolute.size() == 1) {
        input_mode.set(QStringLiteral("single"));
        choose_single_file(absolute.front());
    } else if (absolute.size() > 1) {
        QStringList files;
        for (const QString& path : absolute) {
            // A folder among several paths is replaced by the images found in it, at its place in
            // the order; other paths are taken without a check of their extension.
            if (std::filesystem::is_directory(to_path(path), ec)) {
                for (const std::filesystem::path& found : run::find_images(to_path(path))) {
                    files << to_qstring(found);
                }
            } else {
                files << path;
            }
        }
        input_mode.set(QStringLiteral("multiple"));
        // choose_files() reads the first entry, so an empty list must not reach it; when folders
        // yield no images the earlier sources stay.
        if (!files.isEmpty()) {
            choose_files(files);
        }
    }
    update_file_summary();
}

// Like the other two choose_ methods, this sets the sources, output_dir and both path entries
// together, replacing an output folder picked earlier. The caller refreshes the summary
// afterwards.
void TextEnhancerGUI::choose_single_file(const QString& file) {
    input_path_var.set(file);
    input_files = {to_path(file)};
    output_dir = to_path(file).parent_path() / to_path(default_output_name);
    output_path_var.set(to_qstring(output_dir));
}

// files must not be empty, because the output folder comes from its first entry. The input entry
// shows a count instead of paths.
void TextEnhancerGUI::choose_files(const QStringList& files) {
    input_path_var.set(QStringLiteral("已选择 %1 个文件").arg(files.size()));
    input_files.clear();
    for (const QString& file : files) {
        input_files.push_back(to_path(file));
    }
    // The first file alone decides: /a/1.png and /b/2.png both go with /a/enhanced.
    output_dir = input_files.front().parent_path() / to_path(default_output_name);
    output_path_var.set(to_qstring(output_dir));
}

// Unlike the file variants this can leave input_files empty, when the folder holds no images;
// start_processing() then shows its error box. The output folder lies inside the chosen one.
void TextEnhancerGUI::choose_folder(const QString& folder) {
    input_path_var.set(folder);
    input_files.clear();
    input_files = run::find_images(to_path(folder));
    log(QStringLiteral("已找到 %1 个图片文件").arg(input_files.size()));
    output_dir = to_path(folder) / to_path(default_output_name);
    output_path_var.set(to_qstring(output_dir));
}

void TextEnhancerGUI::browse_output() {
    const QString folder = desktop_.open_folder(root, QStringLiteral("选择输出目录"));
    if (folder.isEmpty()) {
        return;
    }
    // The entry and output_dir are set together, since start_processing() takes a non-empty entry
    // over output_dir.
    output_path_var.set(folder);
    output_dir = to_path(folder);
    update_file_summary();
}

void TextEnhancerGUI::open_output_folder() {
    const QString typed = output_path_var.get().trimmed();
    // Text typed in the entry wins over output_dir, so an edited path opens before any run has
    // taken it over; output_dir itself is not changed here.
    const std::filesystem::path folder = typed.isEmpty() ? output_dir : to_path(typed);
    // Empty only when nothing is typed and no output folder has been set yet.
    if (folder.empty()) {
        desktop_.information(root, QStringLiteral("提示"),
                             QStringLiteral("当前还没有可打开的输出目录"));
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories() also returns false for a folder that already exists, so success is
    // judged by ec and the directory test, not by its return value.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return;  // cannot be created: nothing to open, and no message
    }
    QString error;
    if (!desktop_.open_folder_in_shell(folder, error)) {
        desktop_.error(root, QStringLiteral("错误"), QStringLiteral("打开输出目录失败：") + error);
    }
}

// Reads the mode, input_files and the output entry as they are now, so call it after changing
// them; start_processing() does so too.
void TextEnhancerGUI::update_file_summary() {
    const bool folder_mode = input_mode.get() == QStringLiteral("folder");
    file_count_var.set(QString::fromStdString(file_count_text(input_files.size(), folder_mode)));
    // toStdString() yields UTF-8, the form cut_text() needs to count characters.
    output_summary_var.set(
        QString::fromStdString(output_summary_text(output_path_var.get().trimmed().toStdString())));
    // The preview offers what is selected now.
    if (preview_button != nullptr) {
        preview_button->setEnabled(!input_files.empty());
    }
    // Null until open_preview() or open_result_line() first creates the window; from then on it is
    // handed each new selection, even an empty one.
    if (preview_window != nullptr) {
        preview_window->set_sources(input_files);
    }
}

}  // namespace ui
