/*
 * Builds the parameter frame and its scroll area, and uses event hooks to keep the content fitted
 * and the wheel working. A layout request from the content leads to fit_content, which sets its
 * height; a resized viewport leads to follow_view_width, which sets its width and refits it where
 * the height depends on the width. The pointer's entering and leaving install and remove an
 * application-wide wheel hook, whose deltas scroll_by_wheel collects in wheel_.
 */
#include "scroll_panel.h"

#include "ui/grid_place.h"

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
constexpr int panel_padding = 8;
constexpr int scrollbar_gap = 8;
constexpr int units_per_view = 10;  // one scroll unit is a tenth of the visible height

// A titled frame whose requested size does not follow its content.
class FixedRequestGroupBox : public QGroupBox {
  public:
    FixedRequestGroupBox(const QString& title, QWidget* parent, QSize request)
        : QGroupBox(title, parent), request_(request) {}
    // Layouts ask for this size, so growing content scrolls instead of enlarging the frame's
    // request.
    QSize sizeHint() const override { return request_; }

  private:
    QSize request_;
};

// The panel's view, with a gap between it and its scrollbar.
class GappedScrollArea : public QScrollArea {
  public:
    // setViewportMargins is protected in Qt, hence a subclass.
    explicit GappedScrollArea(QWidget* parent) : QScrollArea(parent) {
        setViewportMargins(0, 0, scrollbar_gap, 0);
    }
};

}  // namespace

ScrollPanel::ScrollPanel(QWidget* body, QGridLayout* body_grid, QObject* context)
    : context_(context) {
    auto* shell = new FixedRequestGroupBox(QStringLiteral("参数面板"), body, panel_request);
    QGridLayout* grid = make_grid(shell, panel_padding);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    place(body_grid, shell, 0, 1, Sticky::nsew);

    scroll_area_ = new GappedScrollArea(shell);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    scroll_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An always visible bar keeps the view's width steady; a bar that came and went would change
    // the width, and with it the height of wrapped text.
    scroll_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The content's size is set here (fit_content), not by the scroll area.
    scroll_area_->setWidgetResizable(false);
    place(grid, scroll_area_, 0, 0, Sticky::nsew);

    content_ = new QWidget;
    // The layout goes in before setWidget, as Qt requires; fit_content and content_grid also rely
    // on its being there.
    make_strip(content_, 0);
    scroll_area_->setWidget(content_);

    auto* content_hook = new EventHook(context_, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::LayoutRequest) {
            fit_content();
        }
        return false;
    });
    content_->installEventFilter(content_hook);
    auto* view_hook = new EventHook(context_, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Resize) {
            follow_view_width(static_cast<QResizeEvent*>(event)->size().width());
        }
        return false;
    });
    scroll_area_->viewport()->installEventFilter(view_hook);
    auto* pointer_hook = new EventHook(context_, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::Enter) {
            bind_wheel();
        } else if (event->type() == QEvent::Leave) {
            unbind_wheel();
        }
        return false;
    });
    scroll_area_->installEventFilter(pointer_hook);
    content_->installEventFilter(pointer_hook);
}

QGridLayout* ScrollPanel::content_grid() const {
    return static_cast<QGridLayout*>(content_->layout());
}

QScrollBar* ScrollPanel::scroll_bar() const {
    return scroll_area_->verticalScrollBar();
}

void ScrollPanel::fit_content() {
    // The scroll area's range follows the content's new size.
    QLayout* layout = content_->layout();
    // Wrapped text makes the height depend on the width: a narrower view means more lines and
    // taller content. Without such text the plain size hint is enough.
    const int width = scroll_area_->viewport()->width();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    content_->resize(width, height);
}

void ScrollPanel::follow_view_width(int width) {
    content_->resize(width, content_->height());
    if (content_->layout()->hasHeightForWidth()) {
        fit_content();
    }
}

void ScrollPanel::bind_wheel() {
    // Entering the content also enters the scroll area, and both carry the pointer hook, so the
    // second call must not install a second filter.
    if (wheel_hook_ != nullptr) {
        return;
    }
    // Application-wide: the wheel over a slider of the panel scrolls the panel too.
    wheel_hook_ = new EventHook(context_, [this](QObject*, QEvent* event) {
        if (event->type() != QEvent::Wheel) {
            return false;
        }
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta == 0) {
            return false;  // a sideways wheel is not ours
        }
        scroll_by_wheel(delta);
        return true;
    });
    qApp->installEventFilter(wheel_hook_);
}

void ScrollPanel::unbind_wheel() {
    delete wheel_hook_;  // removes the application-wide filter
    wheel_hook_ = nullptr;
    // A partial notch left from this visit must not count towards the next one.
    wheel_ = WheelAccumulator();
}

void ScrollPanel::scroll_by_wheel(int delta) {
    const int units = wheel_.take(delta);
    if (units != 0) {
        // A view 600 pixels high gives a unit of 60, so two units move the bar by 120. Below ten
        // pixels the division gives 0, and max keeps the wheel moving. setValue holds the result
        // within the bar's range.
        const int unit = std::max(1, scroll_area_->viewport()->height() / units_per_view);
        QScrollBar* bar = scroll_bar();
        bar->setValue(bar->value() + units * unit);
    }
}

}  // namespace ui
