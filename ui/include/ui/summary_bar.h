#pragma once
// "当前状态": the bar under the header that says what is chosen, where results go and what
// the window is doing.

#include "ui/ui_vars.h"

#include <QString>

#include <cstddef>

class QGridLayout;
class QWidget;

namespace ui {

class SummaryBar {
  public:
    // Builds the bar in row 1 of `outer_grid`.
    SummaryBar(QWidget* outer, QGridLayout* outer_grid);

    // The selection texts: the number of sources (counted as a folder's while the folder
    // mode is shown) and the output entry's text, trimmed, or where results go without it.
    void show_selection(std::size_t source_count, bool folder_mode, const QString& typed_output);
    void set_status(const QString& status) { status_.set(status); }

    QString file_count() const { return file_count_.get(); }
    QString output_summary() const { return output_summary_.get(); }
    QString status() const { return status_.get(); }

  private:
    TextVar file_count_;
    TextVar output_summary_;
    TextVar status_;
};

}  // namespace ui
