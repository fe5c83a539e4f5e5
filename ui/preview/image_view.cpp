#include "ui/image_view.h"

#include "ui/wheel_steps.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

constexpr double min_zoom = 0.01;
constexpr double max_zoom = 32.0;
constexpr double zoom_step = 1.25;         // one wheel notch or one key press
constexpr double divider_grip = 6.0;       // pixels either side of the divider line
constexpr double pan_fraction = 0.1;       // of the view, per arrow key
constexpr double divider_key_step = 0.05;  // of the view, per Shift+arrow key
constexpr int focus_frame_width = 2;       // the frame that shows the view has the focus
constexpr double actual_size_snap = 0.02;  // a zoom this close to 100 % becomes 100 %
constexpr int message_margin = 20;
constexpr QSize minimum_view(200, 150);

const QColor backdrop(64, 64, 64);  // around the picture, and behind a message
const QColor divider_colour(255, 200, 0);
constexpr int divider_width = 2;
constexpr double divider_knob_radius = 7.0;

// The names of the two sides, in dark boxes beside the divider at the top.
const QColor tag_shade(0, 0, 0, 160);
constexpr int tag_offset = 6;     // from the divider and from the top
constexpr int tag_padding_x = 6;  // either side of the text
constexpr int tag_padding_y = 3;  // above and below the text
constexpr int tag_room = 40;      // a side narrower than this shows no name

constexpr int pane_gap = 8;  // between the two pictures side by side
const QColor outline_colour(0, 200, 255);
constexpr int outline_width = 2;

}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumSize(minimum_view);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, backdrop);
    setPalette(shade);
}

void ImageView::set_source_size(QSize size) {
    set_sizes(size, size);
}

void ImageView::set_sizes(QSize source, QSize result) {
    if (source == source_size_ && result == result_size_) {
        return;
    }
    const bool was_side_by_side = side_by_side();
    const bool new_source = source != source_size_;
    source_size_ = source;
    result_size_ = result;
    // A full-size result a pixel off the reduced one's estimate keeps the view as it is.
    if (new_source || was_side_by_side != side_by_side()) {
        fit();
    }
}

void ImageView::set_outline(std::vector<QPointF> corners) {
    outline_ = std::move(corners);
    update();
}

bool ImageView::side_by_side() const {
    return !result_size_.isEmpty() && result_size_ != source_size_;
}

int ImageView::pane_width() const {
    return side_by_side() ? std::max(1, (width() - pane_gap) / 2) : width();
}

QPointF ImageView::pane_local(QPointF widget_point) const {
    const int after_left = width() - pane_width();
    if (side_by_side() && widget_point.x() >= after_left) {
        return widget_point - QPointF(after_left, 0.0);
    }
    return widget_point;
}

QPointF ImageView::after_origin() const {
    // Whole pixels, so that at 100 % the result's pixels land on screen pixels.
    return origin_ + QPointF(std::floor((result_size_.width() - source_size_.width()) / 2.0),
                             std::floor((result_size_.height() - source_size_.height()) / 2.0));
}

void ImageView::set_images(const QImage& before, const QImage& after, double scale) {
    before_ = before;
    after_ = after;
    scale_ = scale;
    message_.clear();
    update();
}

void ImageView::set_message(const QString& text) {
    message_ = text;
    if (!text.isEmpty()) {
        before_ = QImage();
        after_ = QImage();
    }
    update();
}

void ImageView::clear() {
    before_ = QImage();
    after_ = QImage();
    message_.clear();
    update();
}

void ImageView::fit() {
    fitting_ = true;
    if (source_size_.isEmpty() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    // A picture smaller than the view is shown at 100 %, not enlarged. Side by side, both
    // pictures fit their halves.
    const QSize content = side_by_side() ? source_size_.expandedTo(result_size_) : source_size_;
    zoom_ = std::min({static_cast<double>(pane_width()) / content.width(),
                      static_cast<double>(height()) / content.height(), 1.0});
    zoom_ = std::max(zoom_, min_zoom);
    origin_ = QPointF(source_size_.width() / 2.0 - pane_width() / (2.0 * zoom_),
                      source_size_.height() / 2.0 - height() / (2.0 * zoom_));
    align_to_pixels();
    update();
    if (zoom_changed) {
        zoom_changed();
    }
}

void ImageView::show_actual_size(QPointF source_point) {
    fitting_ = false;
    zoom_ = 1.0;
    origin_ = source_point - QPointF(pane_width() / 2.0, height() / 2.0);
    align_to_pixels();
    update();
    if (zoom_changed) {
        zoom_changed();
    }
}

void ImageView::show_actual_size() {
    show_actual_size(to_source(QPointF(pane_width() / 2.0, height() / 2.0)));
}

void ImageView::zoom_by(double factor, QPointF anchor) {
    set_zoom(zoom_ * factor, anchor);
}

void ImageView::set_divider(double fraction) {
    divider_ = std::clamp(fraction, 0.0, 1.0);
    update();
}

QPointF ImageView::to_source(QPointF widget_point) const {
    return origin_ + pane_local(widget_point) / zoom_;
}

QPointF ImageView::to_widget(QPointF source_point) const {
    return (source_point - origin_) * zoom_;
}

void ImageView::set_zoom(double zoom, QPointF anchor) {
    const QPointF fixed = to_source(anchor);
    zoom_ = std::clamp(zoom, min_zoom, max_zoom);
    // Steps that land close to 100 % land on it, so that pixels show one to one.
    if (std::abs(zoom_ - 1.0) < actual_size_snap) {
        zoom_ = 1.0;
    }
    origin_ = fixed - pane_local(anchor) / zoom_;
    fitting_ = false;
    align_to_pixels();
    update();
    if (zoom_changed) {
        zoom_changed();
    }
}

// At whole zoom factors a source pixel starts on a screen pixel: no resampling seams.
void ImageView::align_to_pixels() {
    if (zoom_ >= 1.0 && zoom_ == std::floor(zoom_)) {
        origin_ = QPointF(std::round(origin_.x() * zoom_) / zoom_,
                          std::round(origin_.y() * zoom_) / zoom_);
    }
}

double ImageView::divider_x() const {
    return std::round(divider_ * width());
}

bool ImageView::near_divider(QPointF point) const {
    return !side_by_side() && std::abs(point.x() - divider_x()) <= divider_grip;
}

void ImageView::draw_side(QPainter& painter, const QImage& image, const QRect& clip,
                          QPointF origin) const {
    if (image.isNull() || clip.isEmpty()) {
        return;
    }
    // Split, both pictures share the view's frame; side by side, each its own pane's.
    const QPointF pane_left(side_by_side() ? clip.left() : 0, 0.0);
    const auto to_source = [&](QPointF p) { return origin + (p - pane_left) / zoom_; };
    const auto to_widget = [&](QPointF s) { return pane_left + (s - origin) * zoom_; };
    // The part of the image under `clip`, in whole image pixels, and where it lands.
    const QPointF top_left = to_source(clip.topLeft()) * scale_;
    const QPointF bottom_right = to_source(QPointF(clip.right() + 1, clip.bottom() + 1)) * scale_;
    const QRect wanted(QPoint(static_cast<int>(std::floor(top_left.x())),
                              static_cast<int>(std::floor(top_left.y()))),
                       QPoint(static_cast<int>(std::ceil(bottom_right.x())) - 1,
                              static_cast<int>(std::ceil(bottom_right.y())) - 1));
    const QRect part = wanted.intersected(image.rect());
    if (part.isEmpty()) {
        return;
    }
    const QPointF target_top_left = to_widget(QPointF(part.topLeft()) / scale_);
    const QPointF target_bottom_right =
        to_widget(QPointF(part.right() + 1, part.bottom() + 1) / scale_);
    painter.save();
    painter.setClipRect(clip);
    // Reduced pictures are smoothed; enlarged ones show their pixels as they are.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ / scale_ < 1.0);
    painter.drawImage(QRectF(target_top_left, target_bottom_right), image, QRectF(part));
    painter.restore();
}

void ImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_content(painter);
    if (hasFocus()) {
        // Inside the border, in the style's highlight: keys act on this view now.
        painter.setPen(QPen(palette().color(QPalette::Highlight), focus_frame_width));
        painter.setBrush(Qt::NoBrush);
        const int inset = focus_frame_width / 2;
        painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    }
}

void ImageView::paint_content(QPainter& painter) {
    if (!message_.isEmpty()) {
        painter.setPen(Qt::white);
        painter.drawText(
            rect().adjusted(message_margin, message_margin, -message_margin, -message_margin),
            Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (side_by_side()) {
        paint_side_by_side(painter);
    } else {
        paint_split(painter);
    }
}

// A name in a dark box at the top, beside `x` on the side `align` names.
void ImageView::draw_tag(QPainter& painter, const QString& text, int x, Qt::Alignment align) const {
    const QFontMetrics metrics(font());
    const int w = metrics.horizontalAdvance(text) + 2 * tag_padding_x;
    const int h = metrics.height() + 2 * tag_padding_y;
    const int left = align & Qt::AlignRight ? x - w - tag_offset : x + tag_offset;
    const QRect box(left, tag_offset, w, h);
    painter.fillRect(box, tag_shade);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

void ImageView::paint_split(QPainter& painter) {
    const int split = static_cast<int>(divider_x());
    draw_side(painter, before_, QRect(0, 0, split, height()), origin_);
    draw_side(painter, after_, QRect(split, 0, width() - split, height()), origin_);
    if (before_.isNull() && after_.isNull()) {
        return;
    }
    painter.setPen(QPen(divider_colour, divider_width));
    painter.drawLine(QPointF(split, 0), QPointF(split, height()));
    painter.setBrush(divider_colour);
    painter.drawEllipse(QPointF(split, height() / 2.0), divider_knob_radius, divider_knob_radius);
    if (split > tag_room) {
        draw_tag(painter, QStringLiteral("原图"), split, Qt::AlignRight);
    }
    if (width() - split > tag_room) {
        draw_tag(painter, QStringLiteral("效果"), split, Qt::AlignLeft);
    }
}

void ImageView::paint_side_by_side(QPainter& painter) {
    const QRect before_pane(0, 0, pane_width(), height());
    const QRect after_pane(width() - pane_width(), 0, pane_width(), height());
    draw_side(painter, before_, before_pane, origin_);
    draw_side(painter, after_, after_pane, after_origin());
    if (before_.isNull() && after_.isNull()) {
        return;
    }
    draw_outline(painter, before_pane);
    draw_tag(painter, QStringLiteral("原图"), before_pane.left(), Qt::AlignLeft);
    draw_tag(painter, QStringLiteral("效果"), after_pane.left(), Qt::AlignLeft);
}

void ImageView::draw_outline(QPainter& painter, const QRect& pane) const {
    if (outline_.size() < 3) {
        return;
    }
    QPolygonF polygon;
    for (const QPointF& corner : outline_) {
        polygon << (corner - origin_) * zoom_;
    }
    painter.save();
    painter.setClipRect(pane);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(outline_colour, outline_width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
    painter.restore();
}

void ImageView::resizeEvent(QResizeEvent*) {
    if (fitting_) {
        fit();
    }
}

void ImageView::wheelEvent(QWheelEvent* event) {
    // A notch away from the user zooms in: the opposite of scrolling down.
    const int notches = -wheel_.take(event->angleDelta().y());
    if (notches != 0) {
        zoom_by(std::pow(zoom_step, notches), event->position());
    }
    event->accept();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    drag_ = near_divider(event->position()) ? Drag::divider : Drag::pan;
    drag_last_ = event->position();
    if (drag_ == Drag::pan) {
        setCursor(Qt::ClosedHandCursor);
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (drag_ == Drag::divider) {
        set_divider(point.x() / std::max(1, width()));
    } else if (drag_ == Drag::pan) {
        origin_ -= (point - drag_last_) / zoom_;
        fitting_ = false;
        update();
    } else {
        setCursor(near_divider(point) ? Qt::SplitHCursor : Qt::OpenHandCursor);
    }
    drag_last_ = point;
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ == Drag::pan) {
        align_to_pixels();
        update();
    }
    drag_ = Drag::none;
    setCursor(near_divider(event->position()) ? Qt::SplitHCursor : Qt::OpenHandCursor);
}

void ImageView::keyPressEvent(QKeyEvent* event) {
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (move_divider_by_key(*event)) {
        return;
    }
    if (const std::optional<QPointF> pan = arrow_pan(event->key())) {
        origin_ += *pan;
        fitting_ = false;
        clamp_to_picture();
        align_to_pixels();
        update();
        return;
    }
    switch (event->key()) {
        case Qt::Key_F:
        case Qt::Key_0:
            fit();
            break;
        case Qt::Key_1:
            show_actual_size();
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoom_by(zoom_step, centre);
            break;
        case Qt::Key_Minus:
            zoom_by(1.0 / zoom_step, centre);
            break;
        default:
            QWidget::keyPressEvent(event);  // PgUp/PgDn and the rest go to the window
    }
}

bool ImageView::move_divider_by_key(const QKeyEvent& event) {
    if (!(event.modifiers() & Qt::ShiftModifier)) {
        return false;
    }
    if (event.key() == Qt::Key_Left) {
        set_divider(divider_ - divider_key_step);
        return true;
    }
    if (event.key() == Qt::Key_Right) {
        set_divider(divider_ + divider_key_step);
        return true;
    }
    return false;
}

void ImageView::clamp_to_picture() {
    // Per axis: a picture larger than the view keeps the view inside it; a smaller one
    // stays whole inside the view.
    const auto clamp_axis = [](double origin, double picture, double view) {
        const double slack = picture - view;
        return std::clamp(origin, std::min(0.0, slack), std::max(0.0, slack));
    };
    origin_.setX(clamp_axis(origin_.x(), source_size_.width(), pane_width() / zoom_));
    origin_.setY(clamp_axis(origin_.y(), source_size_.height(), height() / zoom_));
}

void ImageView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ImageView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

std::optional<QPointF> ImageView::arrow_pan(int key) const {
    const double dx = width() * pan_fraction / zoom_;
    const double dy = height() * pan_fraction / zoom_;
    switch (key) {
        case Qt::Key_Left:
            return QPointF(-dx, 0.0);
        case Qt::Key_Right:
            return QPointF(dx, 0.0);
        case Qt::Key_Up:
            return QPointF(0.0, -dy);
        case Qt::Key_Down:
            return QPointF(0.0, dy);
        default:
            return std::nullopt;
    }
}

}  // namespace ui
