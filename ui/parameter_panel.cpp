// The right-hand parameter panel: a titled frame of fixed requested size holding a scroll
// area, whose inner frame `right_panel` is as wide as the view and as tall as its content.
// The wheel scrolls it, by whole notches of accumulated deltas, while the pointer is over it.

#include "ui/grid_place.h"
#include "ui/text_enhancer_gui.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace ui {

namespace {

constexpr QSize panel_request(360, 520);
constexpr int scrollbar_gap = 8;
constexpr int units_per_view = 10;  // one scroll unit is a tenth of the visible height

// A titled frame whose requested size does not follow its content.
class FixedRequestGroupBox : public QGroupBox {
  public:
    FixedRequestGroupBox(const QString& title, QWidget* parent, QSize request)
        : QGroupBox(title, parent), request_(request) {}
    QSize sizeHint() const override { return request_; }

  private:
    QSize request_;
};

// The panel's view, with a gap between it and its scrollbar.
class PanelScrollArea : public QScrollArea {
  public:
    explicit PanelScrollArea(QWidget* parent) : QScrollArea(parent) {
        setViewportMargins(0, 0, scrollbar_gap, 0);
    }
};

}  // namespace

void TextEnhancerGUI::build_parameter_panel(QWidget* body, QGridLayout* body_grid) {
    auto* shell = new FixedRequestGroupBox(QStringLiteral("参数面板"), body, panel_request);
    QGridLayout* grid = make_grid(shell, 8);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    place(body_grid, shell, 0, 1, Sticky::nsew);

    right_canvas = new PanelScrollArea(shell);
    right_canvas->setFrameShape(QFrame::NoFrame);
    right_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    right_canvas->setWidgetResizable(false);
    right_scrollbar = right_canvas->verticalScrollBar();
    place(grid, right_canvas, 0, 0, Sticky::nsew);

    right_panel = new QWidget;
    make_grid(right_panel, 0)->setColumnStretch(0, 1);
    right_canvas->setWidget(right_panel);

    auto* panel_hook = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::LayoutRequest) {
            _on_right_panel_configure();
        }
        return false;
    });
    right_panel->installEventFilter(panel_hook);
    auto* canvas_hook = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Resize) {
            _on_right_canvas_configure(static_cast<QResizeEvent*>(event)->size().width());
        }
        return false;
    });
    right_canvas->viewport()->installEventFilter(canvas_hook);
    auto* pointer_hook = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Enter) {
            _bind_right_panel_mousewheel();
        } else if (event->type() == QEvent::Leave) {
            _unbind_right_panel_mousewheel();
        }
        return false;
    });
    right_canvas->installEventFilter(pointer_hook);
    right_panel->installEventFilter(pointer_hook);
}

void TextEnhancerGUI::_on_right_panel_configure() {
    // The content asked for another size: the inner frame takes its height at the view's
    // width, and the scroll area's range follows the frame's new size.
    QLayout* layout = right_panel->layout();
    const int width = right_canvas->viewport()->width();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    right_panel->resize(width, height);
}

void TextEnhancerGUI::_on_right_canvas_configure(int width) {
    right_panel->resize(width, right_panel->height());
    if (right_panel->layout()->hasHeightForWidth()) {
        _on_right_panel_configure();
    }
}

void TextEnhancerGUI::_bind_right_panel_mousewheel() {
    if (wheel_hook_ != nullptr) {
        return;  // binding again changes nothing
    }
    wheel_hook_ = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta == 0) {
            return false;  // a sideways wheel is not ours
        }
        return _on_right_panel_mousewheel(delta);
    });
    qApp->installEventFilter(wheel_hook_);
}

void TextEnhancerGUI::_unbind_right_panel_mousewheel() {
    delete wheel_hook_;  // removes the application-wide filter
    wheel_hook_ = nullptr;
    wheel_ = WheelAccumulator();
}

bool TextEnhancerGUI::_on_right_panel_mousewheel(int delta) {
    if (right_canvas == nullptr || right_scrollbar == nullptr) {
        return false;
    }
    const int units = wheel_.take(delta);
    if (units != 0) {
        const int unit = std::max(1, right_canvas->viewport()->height() / units_per_view);
        right_scrollbar->setValue(right_scrollbar->value() + units * unit);
    }
    return true;
}

}  // namespace ui
