#pragma once
// A split view of two pictures of the same place: "before" left of a draggable divider,
// "after" right of it, sharing one zoom and pan. Positions are kept in the source's own
// pixels, so the pictures may be a reduced copy or the source's full size and the place
// shown stays the same when one replaces the other.
//
// When the result is not the source's size (a photographed page straightened and cropped),
// no place is common to both: the two are shown side by side instead, each in its own half,
// centred on each other, with one zoom (at 100 % each shows its own pixels one to one),
// and the page found drawn over "before".
//
// Mouse: the wheel zooms about the pointer, dragging pans, dragging the divider moves it.
// Keys: F or 0 fit to the window, 1 shows 100 %, + and - zoom, the arrows pan (never past
// the picture's edges), Shift with Left or Right moves the divider. A frame in the
// highlight colour shows when the view has the keyboard focus.

#include "ui/wheel_steps.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace ui {

class ImageView : public QWidget {
  public:
    explicit ImageView(QWidget* parent = nullptr);

    // The source's size in its own pixels; a new size shows the whole picture again.
    void set_source_size(QSize size);
    // The source's and the result's sizes in their own pixels; side by side when they differ.
    void set_sizes(QSize source, QSize result);
    // The page found, four corners in source pixels, drawn over "before" (empty: none).
    void set_outline(std::vector<QPointF> corners);
    bool side_by_side() const;
    // `scale`: image pixels per source pixel (1 at full size).
    void set_images(const QImage& before, const QImage& after, double scale);
    // A text shown instead of any picture (a failure); empty shows the pictures again.
    void set_message(const QString& text);
    void clear();

    // The whole picture, centred; never enlarged past 100 %.
    void fit();
    // 100 %: one source pixel per screen pixel, the point `source_point` kept in the centre.
    void show_actual_size(QPointF source_point);
    void show_actual_size();
    // Zooms by `factor` keeping the source point under `anchor` (widget coordinates).
    void zoom_by(double factor, QPointF anchor);
    void set_divider(double fraction);  // 0: all "after", 1: all "before"

    double zoom() const { return zoom_; }  // screen pixels per source pixel
    bool fitting() const { return fitting_; }
    double divider() const { return divider_; }
    double image_scale() const { return scale_; }
    const QString& message() const { return message_; }
    QPointF to_source(QPointF widget_point) const;
    QPointF to_widget(QPointF source_point) const;

    // Called after every change of zoom (the window picks the size to render from it).
    std::function<void()> zoom_changed;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    enum class Drag { none, pan, divider };

    void set_zoom(double zoom, QPointF anchor);
    void align_to_pixels();
    // The pan of an arrow key, in source pixels; none for other keys.
    std::optional<QPointF> arrow_pan(int key) const;
    // Keeps the picture in view after a key's pan: no farther than its edges.
    void clamp_to_picture();
    // Shift+Left and Shift+Right move the divider; true when the key was one of them.
    bool move_divider_by_key(const QKeyEvent& event);
    // The pictures, the divider and the side names, or the message instead.
    void paint_content(QPainter& painter);
    // `image` in `clip`, whose left edge shows the source point `origin`.
    void draw_side(QPainter& painter, const QImage& image, const QRect& clip, QPointF origin) const;
    void paint_split(QPainter& painter);
    void paint_side_by_side(QPainter& painter);
    void draw_outline(QPainter& painter, const QRect& pane) const;
    void draw_tag(QPainter& painter, const QString& text, int x, Qt::Alignment align) const;
    // The width of one picture's pane: the whole view, or half of it side by side.
    int pane_width() const;
    // `widget_point` relative to the pane it falls in.
    QPointF pane_local(QPointF widget_point) const;
    // The source point at the "after" pane's left edge: the two pictures centred alike.
    QPointF after_origin() const;
    double divider_x() const;
    bool near_divider(QPointF point) const;

    QImage before_;
    QImage after_;
    double scale_ = 1.0;
    QSize source_size_;
    QSize result_size_;
    std::vector<QPointF> outline_;
    QString message_;
    double zoom_ = 1.0;
    QPointF origin_;  // the source point at the widget's top-left corner
    bool fitting_ = true;
    double divider_ = 0.5;
    Drag drag_ = Drag::none;
    QPointF drag_last_;
    WheelAccumulator wheel_;
};

}  // namespace ui
