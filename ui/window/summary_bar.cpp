/*
 * Builds the window's titled status row and refreshes two of its three values. The constructor
 * lays names and values out in one grid row of six columns and binds each value label to a
 * TextVar, so later changes go through the variable and not through the widget. show_selection
 * rewrites the count and the output text and leaves the status value alone.
 */
#include "ui/summary_bar.h"

#include "ui/grid_place.h"
#include "ui/summary_text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

namespace ui {

namespace {

constexpr int bar_padding = 10;
constexpr int value_indent = 8;   // between a name and its value
constexpr int pair_spacing = 18;  // between one value and the next name

}  // namespace

SummaryBar::SummaryBar(QWidget* outer, QGridLayout* outer_grid) {
    const TitledSection bar = make_section(QStringLiteral("当前状态"), outer, bar_padding);
    // Values sit in the odd columns and share the spare width; the names in columns 0, 2 and 4
    // take only what they need.
    for (const int column : {1, 3, 5}) {
        bar.grid->setColumnStretch(column, 1);
    }
    const auto value_label = [box = bar.box](TextVar& var, const QString& text) {
        auto* label = new QLabel(text, box);
        var.bind(label);
        return label;
    };
    const auto name_label = [box = bar.box](const QString& text) { return new QLabel(text, box); };
    const Pad value_pad(value_indent, 0, pair_spacing, 0);
    place(bar.grid, name_label(QStringLiteral("已选内容")), 0, 0, Sticky::w);
    place(bar.grid, value_label(file_count_, QStringLiteral("未选择")), 0, 1, Sticky::w, value_pad);
    place(bar.grid, name_label(QStringLiteral("输出位置")), 0, 2, Sticky::w);
    place(bar.grid, value_label(output_summary_, QStringLiteral("将自动跟随素材目录生成")), 0, 3,
          Sticky::w, value_pad);
    place(bar.grid, name_label(QStringLiteral("当前状态")), 0, 4, Sticky::w);
    // No name follows the last value, so its padding drops the right-hand gap.
    place(bar.grid, value_label(status_, QStringLiteral("就绪")), 0, 5, Sticky::w,
          Pad(value_indent, 0, 0, 0));
    place(outer_grid, bar.box, 1, 0, Sticky::ew, Pad(0, section_gap, 0, section_gap));
}

void SummaryBar::show_selection(std::size_t source_count, bool folder_mode,
                                const QString& typed_output) {
    file_count_.set(QString::fromStdString(file_count_text(source_count, folder_mode)));
    output_summary_.set(QString::fromStdString(output_summary_text(typed_output.toStdString())));
}

}  // namespace ui
