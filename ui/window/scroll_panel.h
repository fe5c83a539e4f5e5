#pragma once
// "参数面板": a titled frame of fixed requested size holding a scroll area, whose content
// widget is as wide as the view and as tall as its content at that width. While the
// pointer is over it, the wheel scrolls it anywhere in the window (also over its sliders),
// by whole notches of accumulated deltas.

#include "ui/wheel_steps.h"

class QGridLayout;
class QObject;
class QScrollArea;
class QScrollBar;
class QWidget;

namespace ui {

class EventHook;

class ScrollPanel {
  public:
    // Builds the frame in row 0, column 1 of `body_grid`. Hooks live within `context`.
    ScrollPanel(QWidget* body, QGridLayout* body_grid, QObject* context);
    ScrollPanel(const ScrollPanel&) = delete;
    ScrollPanel& operator=(const ScrollPanel&) = delete;

    // The content widget and its grid, of one column that takes the width.
    QWidget* content() const { return content_; }
    QGridLayout* content_grid() const;
    QScrollArea* scroll_area() const { return scroll_area_; }
    QScrollBar* scroll_bar() const;

    // The content asked for another size: it takes its height at the view's width.
    void fit_content();
    // The view's width changed.
    void follow_view_width(int width);

    // The wheel belongs to the panel from the pointer's entering until its leaving.
    void bind_wheel();
    void unbind_wheel();
    bool wheel_bound() const { return wheel_hook_ != nullptr; }
    // Scrolls by the whole notches of the accumulated deltas.
    void scroll_by_wheel(int delta);

  private:
    QObject* context_;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* content_ = nullptr;
    EventHook* wheel_hook_ = nullptr;
    WheelAccumulator wheel_;
};

}  // namespace ui
