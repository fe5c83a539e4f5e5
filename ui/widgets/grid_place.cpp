/*
 * Lays widgets out in Qt grids by the sides they stick to and the padding around them. Grids made
 * here have no spacing of their own, so gaps come from margins and from the padding given to
 * place(). EventHook turns a function into an event filter.
 */
#include "ui/grid_place.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QWidget>

#include <utility>

namespace ui {

namespace {

// In Qt an axis without an alignment flag is filled: ew centres vertically and takes the full
// width, and the empty value for nsew fills the cell both ways.
Qt::Alignment alignment_of(Sticky sticky) {
    switch (sticky) {
        case Sticky::w:
            return Qt::AlignLeft | Qt::AlignVCenter;
        case Sticky::e:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Sticky::ew:
            return Qt::AlignVCenter;
        case Sticky::ns:
            return Qt::AlignHCenter;
        case Sticky::nsew:
            return {};
    }
    return {};
}

}  // namespace

QGridLayout* make_grid(QWidget* frame, int padding) {
    return make_grid(frame, QMargins(padding, padding, padding, padding));
}

QGridLayout* make_grid(QWidget* frame, const QMargins& padding) {
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(padding);
    grid->setSpacing(0);
    return grid;
}

QGridLayout* make_strip(QWidget* frame, int stretch_column) {
    QGridLayout* grid = make_grid(frame, 0);
    grid->setColumnStretch(stretch_column, 1);
    return grid;
}

TitledSection make_section(const QString& title, QWidget* parent, int padding) {
    auto* box = new QGroupBox(title, parent);
    return {box, make_grid(box, padding)};
}

void place(QGridLayout* grid, QWidget* widget, int row, int column, Sticky sticky, const Pad& pad,
           int row_span, int column_span) {
    if (pad.isNull()) {
        grid->addWidget(widget, row, column, row_span, column_span, alignment_of(sticky));
        return;
    }
    // The padding becomes the margins of a wrapper that fills the cell, and the alignment acts
    // inside it. The widget's parent is then the wrapper, not the grid's frame.
    auto* cell = new QWidget(grid->parentWidget());
    auto* inner = make_grid(cell, pad);
    inner->addWidget(widget, 0, 0, alignment_of(sticky));
    grid->addWidget(cell, row, column, row_span, column_span);
}

EventHook::EventHook(QObject* parent, Handler handler)
    : QObject(parent), handler_(std::move(handler)) {}

// A handler that returns true swallows the event; false lets it reach the watched object.
bool EventHook::eventFilter(QObject* watched, QEvent* event) {
    return handler_(watched, event);
}

}  // namespace ui
