#pragma once
// The "输出格式" row of 输出设置: what a run writes besides its image results, and the
// "同时保存图片" check box that the merged PDF alone asks. "与原图相同" (the default) changes
// nothing.

#include "run/ocr_output.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QWidget;

namespace ui {

// The entries in their order, as the list shows them.
inline const QString output_format_same = QStringLiteral("与原图相同");
inline const QString output_format_pdf = QStringLiteral("可搜索 PDF（每张一个）");
inline const QString output_format_pdf_merged = QStringLiteral("可搜索 PDF（合并为一个）");
inline const QString output_format_text = QStringLiteral("文字（.txt）");

class OutputFormatChoice {
  public:
    // Builds the row in `row` of `grid` (a section of `parent`).
    OutputFormatChoice(QWidget* parent, QGridLayout* grid, int row);

    // The choice as a run takes it (the window reads the default languages).
    run::OcrOutput output() const;
    // The entry's text, for the run's header line.
    QString label() const;

    QComboBox* list() const { return list_; }
    QCheckBox* keep_images() const { return keep_images_; }

  private:
    void follow_choice();

    QComboBox* list_;
    QCheckBox* keep_images_;
};

}  // namespace ui
