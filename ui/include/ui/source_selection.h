#pragma once
// Sections "1. 导入素材" and "2. 输出设置": which sources a run takes and where it writes.
//
// Sources come from the dialogs of the three input modes (one file, several files, a
// folder's tree), from paths handed to the program, or from a drop; each way selects the
// same. Choosing sources also proposes their "enhanced" folder as the output folder; a
// folder chosen or typed in the output entry counts until the next choice of sources.

#include "ui/drop_handling.h"
#include "ui/output_format.h"
#include "ui/ui_vars.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QObject;
class QWidget;

namespace ui {

class DesktopServices;

class SourceSelection {
  public:
    struct Hooks {
        std::function<void(const QString&)> log;
        // After every way of choosing sources, and after an output folder is chosen.
        std::function<void()> selection_changed;
    };

    // Builds both sections in rows 0 and 1 of `left_grid`. Dialogs and boxes open over
    // `dialog_parent` through `desktop`; handlers are connected within `context`.
    SourceSelection(QWidget* left, QGridLayout* left_grid, QObject* context,
                    DesktopServices& desktop, QWidget* dialog_parent, Hooks hooks);

    // The buttons' actions: the dialog of the current mode, the output folder's dialog,
    // and the output folder shown in the desktop's file browser (created first).
    void browse_input();
    void browse_output();
    void open_output_folder();
    // Paths handed to the program, shown as if chosen: one folder in the folder mode, one
    // file in the single mode, several paths in the multiple mode (folders among them
    // contribute the images of their tree).
    void open_paths(const QStringList& paths);
    // A drop's choice, selected as the dialogs would, and its skipped files counted in the log.
    void take_drop(const DropChoice& choice);

    // The output folder of a run starting now: the output entry's folder made absolute when
    // one is typed there, else the folder proposed with the sources.
    std::filesystem::path settle_output_dir();

    const std::vector<std::filesystem::path>& files() const { return files_; }
    const std::filesystem::path& output_dir() const { return output_dir_; }
    QString mode() const { return mode_.get(); }
    bool folder_mode() const;
    QAbstractButton* mode_button(const QString& value) const { return mode_.button(value); }
    // The input entry's text: a single file's or folder's path, or how many files.
    QString source_text() const { return source_text_.get(); }
    QString output_text() const { return output_text_.get(); }
    // The "输出格式" row under the output folder.
    const OutputFormatChoice& output_format() const { return *output_format_; }

  private:
    void build_input_section(QWidget* left, QGridLayout* left_grid, QObject* context);
    void build_output_section(QWidget* left, QGridLayout* left_grid, QObject* context);
    void choose_single_file(const QString& file);
    void choose_files(const QStringList& files);
    void choose_folder(const QString& folder);
    void propose_output_dir(const std::filesystem::path& source_folder);

    DesktopServices& desktop_;
    QWidget* dialog_parent_;
    Hooks hooks_;
    ChoiceVar mode_;
    TextVar source_text_;
    TextVar output_text_;
    std::vector<std::filesystem::path> files_;
    std::filesystem::path output_dir_;
    std::unique_ptr<OutputFormatChoice> output_format_;
};

}  // namespace ui
