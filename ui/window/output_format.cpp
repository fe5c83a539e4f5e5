/*
 * Builds the row where the user picks the output format and reads the choice back as run settings.
 * The list is filled from one table and read by index into that same table, so texts and kinds
 * cannot drift apart. The check box is enabled or disabled as the selection changes.
 */
#include "ui/output_format.h"

#include "ui/grid_place.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <array>
#include <utility>

namespace ui {

namespace {

constexpr int label_gap = 8;  // between the row's label and its list

// The order here is the order shown in the list; the first entry is the one selected at start-up.
const std::array<std::pair<const QString*, run::OutputKind>, 4> entries = {{
    {&output_format_same, run::OutputKind::same},
    {&output_format_pdf, run::OutputKind::pdf},
    {&output_format_pdf_merged, run::OutputKind::pdf_merged},
    {&output_format_text, run::OutputKind::text},
}};

}  // namespace

OutputFormatChoice::OutputFormatChoice(QWidget* parent, QGridLayout* grid, int row) {
    auto* strip = new QWidget(parent);
    // The empty column 2 takes the spare width, which pushes the check box in column 3 to the
    // right edge.
    QGridLayout* strip_grid = make_strip(strip, 2);
    place(strip_grid, new QLabel(QStringLiteral("输出格式"), strip), 0, 0, Sticky::w,
          Pad(0, 0, label_gap, 0));
    list_ = new QComboBox(strip);
    list_->setObjectName(QStringLiteral("output_format"));
    for (const auto& [text, kind] : entries) {
        list_->addItem(*text);
    }
    place(strip_grid, list_, 0, 1, Sticky::w);
    keep_images_ = new QCheckBox(QStringLiteral("同时保存图片"), strip);
    keep_images_->setObjectName(QStringLiteral("keep_images"));
    place(strip_grid, keep_images_, 0, 3, Sticky::e);
    place(grid, strip, row, 0, Sticky::ew, Pad(0, control_gap, 0, 0));
    // Adding the first item already selected it, before the connection below exists, so the
    // initial state has to be set by hand.
    follow_choice();
    QObject::connect(list_, &QComboBox::currentIndexChanged, strip,
                     [this](int) { follow_choice(); });
}

// The check box means something for the merged PDF alone; elsewhere images are written.
void OutputFormatChoice::follow_choice() {
    keep_images_->setEnabled(output().kind == run::OutputKind::pdf_merged);
}

run::OcrOutput OutputFormatChoice::output() const {
    run::OcrOutput output;
    const int index = list_->currentIndex();
    // A list without a selection has index -1; the kind then keeps its default.
    if (index >= 0 && index < static_cast<int>(entries.size())) {
        output.kind = entries[static_cast<std::size_t>(index)].second;
    }
    // Disabling the box does not untick it, so this can be true for other kinds as well; it has a
    // meaning only together with pdf_merged.
    output.merged_keeps_images = keep_images_->isChecked();
    return output;
}

QString OutputFormatChoice::label() const {
    return list_->currentText();
}

}  // namespace ui
