/*
 * Shows a source picture beside its processed version and keeps the two in step with the chosen
 * file, settings, zoom and window size. Each change of content goes through changed(), which
 * raises state_, drops the pictures at hand and starts a timer; refresh() then shows what fits or
 * asks the renderer for it. delivered() files the answer as first look, proxy or full picture and
 * calls refresh() again, so quality climbs step by step. An answer rendered for an older state_ is
 * not shown. Recognised text takes its own path through text_reader_.
 */
#include "ui/preview_window.h"

#include "ui/image_view.h"
#include "ui/mat_qimage.h"
#include "ui/path_bridge.h"

#include "engine/route.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ui {

namespace fs = std::filesystem;

namespace {

constexpr int source_name_characters = 24;  // the source list's width, in characters
constexpr int text_panel_lines = 8;         // the recognised text's panel, in lines

// A view not laid out yet (or squeezed) still gets a reduced copy of a useful size.
const cv::Size smallest_proxy_limit(320, 240);

// A route whose reduced copy would take longer than this (by its cost measured in this
// window) first shows a smaller copy, enlarged, so that a change shows at once; the sides
// are reduced by the square root of the ratio, to no less than a third of the copy's.
// A route not measured yet starts with the smallest.
constexpr double first_look_seconds = 0.04;
constexpr double smallest_first_look = 1.0 / 3.0;
constexpr double first_look_of_unmeasured_route = smallest_first_look;

// The routes' costs are kept per route and style: "auto" runs the OpenCV route.
std::pair<int, int> route_key(const engine::RunSettings& settings) {
    // Folding auto_select into opencv lets a cost measured under one serve the other.
    const engine::Method method =
        settings.method == engine::Method::auto_select ? engine::Method::opencv : settings.method;
    return {static_cast<int>(method), static_cast<int>(settings.color_mode)};
}

QString seconds_text(double seconds) {
    return seconds < 10.0 ? QString::number(seconds, 'f', 2) : QString::number(seconds, 'f', 1);
}

}  // namespace

// The widgets and the timer are made before the renderer and the text reader, whose callbacks
// write to them.
PreviewWindow::PreviewWindow(PreviewOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    if (options.proxy_limit) {
        fixed_proxy_limit_ = cv::Size(options.proxy_limit->width(), options.proxy_limit->height());
    }
    setWindowTitle(QStringLiteral("效果预览"));
    resize(1000, 720);
    build();
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setSingleShot(true);
    // A single shot with no delay fires once control is back in the event loop, so several changes
    // made in a row lead to one refresh.
    refresh_timer_->setInterval(0);
    connect(refresh_timer_, &QTimer::timeout, this, [this] { refresh(); });
    RenderFunction render = options.render ? options.render : engine_render_function();
    renderer_ = std::make_unique<PreviewRenderer>(
        std::move(render), [this](const PreviewImage& image) { delivered(image); },
        [this](bool busy) { set_busy(busy); });
    ReadFunction read = options.read ? options.read : engine_read_function();
    text_reader_ = std::make_unique<PreviewTextReader>(
        std::move(read), [this](const PreviewText& text) { text_delivered(text); });
}

PreviewWindow::~PreviewWindow() {
    renderer_.reset();  // waits for a render under way before the widgets go
    // Its destructor joins the worker, so closing can wait here for a text reading under way. The
    // widgets its callback writes to still exist at this point.
    text_reader_.reset();
}

void PreviewWindow::build() {
    source_list_ = new QComboBox(this);
    source_list_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    source_list_->setMinimumContentsLength(source_name_characters);
    fit_button_ = new QPushButton(QStringLiteral("适应窗口 (F)"), this);
    actual_button_ = new QPushButton(QStringLiteral("100% (1)"), this);
    read_button_ = new QPushButton(QStringLiteral("识别文字"), this);
    text_panel_ = new QPlainTextEdit(this);
    text_panel_->setObjectName(QStringLiteral("recognised_text"));
    text_panel_->setReadOnly(true);  // still selectable and copyable
    text_panel_->setMaximumHeight(text_panel_->fontMetrics().lineSpacing() * text_panel_lines);
    text_panel_->hide();
    size_label_ = new QLabel(this);
    time_label_ = new QLabel(this);
    busy_label_ = new QLabel(this);
    view_ = new ImageView(this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("图片"), this));
    bar->addWidget(source_list_, 1);
    bar->addWidget(fit_button_);
    bar->addWidget(actual_button_);
    bar->addWidget(read_button_);
    auto* facts = new QHBoxLayout;
    facts->addWidget(size_label_);
    facts->addSpacing(16);
    facts->addWidget(time_label_, 1);
    facts->addWidget(busy_label_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addLayout(facts);
    layout->addWidget(view_, 1);
    layout->addWidget(text_panel_);
    layout->addWidget(new QLabel(
        QStringLiteral(
            "滚轮缩放，拖动平移，拖动中线对比；F 适应窗口，1 原始大小，PgUp/PgDn 切换图片"),
        this));
    setTabOrder(source_list_, fit_button_);
    setTabOrder(fit_button_, actual_button_);
    setTabOrder(actual_button_, read_button_);
    setTabOrder(read_button_, view_);

    // activated comes only from the user's choice, so setting the index in code does not call
    // show_source again.
    connect(source_list_, &QComboBox::activated, this, [this](int index) { show_source(index); });
    connect(fit_button_, &QPushButton::clicked, this, [this] { view_->fit(); });
    connect(actual_button_, &QPushButton::clicked, this, [this] { view_->show_actual_size(); });
    connect(read_button_, &QPushButton::clicked, this, [this] { read_text(); });
    // Zooming in may call for the full picture, which refresh() decides.
    view_->zoom_changed = [this] { refresh_timer_->start(); };
}

// Refills the list but leaves the picture alone if its source is still listed or a written result
// is on show. Otherwise the first source is shown, or none if the list is empty.
void PreviewWindow::set_sources(const std::vector<fs::path>& sources) {
    sources_ = sources;
    {
        const QSignalBlocker blocker(source_list_);
        source_list_->clear();
        for (const fs::path& source : sources_) {
            source_list_->addItem(to_qstring(source.filename()), to_qstring(source));
        }
    }
    const auto kept = std::find(sources_.begin(), sources_.end(), source_);
    if (result_.empty() && kept != sources_.end()) {
        source_list_->setCurrentIndex(static_cast<int>(kept - sources_.begin()));
        return;
    }
    if (result_.empty()) {
        show_source(sources_.empty() ? -1 : 0);
    }
}

// An index outside the list, such as -1, selects an empty path, for which refresh() clears the
// view. Choosing the source already shown live keeps its pictures, while choosing it during a
// written result goes back to live.
void PreviewWindow::show_source(int index) {
    const bool listed = index >= 0 && index < static_cast<int>(sources_.size());
    const fs::path source = listed ? sources_[static_cast<std::size_t>(index)] : fs::path();
    {
        const QSignalBlocker blocker(source_list_);
        source_list_->setCurrentIndex(index);
    }
    if (source == source_ && result_.empty()) {
        return;
    }
    source_ = source;
    result_.clear();
    // The old size would mislead wants_full_size() about the new source; zero makes it wait for a
    // reduced copy.
    source_size_ = {};
    view_->clear();
    changed();
}

void PreviewWindow::set_settings(const engine::RunSettings& settings) {
    // Compared before settings_ is overwritten. The answer counts only if something was asked
    // before, hence the test of state_ below.
    const bool same_pixels = engine::same_route_result(settings_, settings);
    settings_ = settings;
    if (!result_.empty()) {
        result_.clear();  // back to live
        view_->clear();
    } else if (same_pixels && state_ > 0) {
        return;  // a factor the route does not read: what is shown (or asked) stays right
    }
    changed();
}

void PreviewWindow::show_result(const fs::path& result, const fs::path& source) {
    // Without a source the result stands in for it, so there is always a file for the "before"
    // side.
    source_ = source.empty() ? result : source;
    result_ = result;
    source_size_ = {};
    {
        const QSignalBlocker blocker(source_list_);
        const auto listed = std::find(sources_.begin(), sources_.end(), source);
        source_list_->setCurrentIndex(
            listed == sources_.end() ? -1 : static_cast<int>(listed - sources_.begin()));
    }
    view_->clear();
    changed();
}

void PreviewWindow::present() {
    show();
    raise();
    activateWindow();
}

// Expects source_, result_ and settings_ to be set already. It leaves the view as it is, so after
// a change of settings the last picture stays up until a new one arrives.
void PreviewWindow::changed() {
    ++state_;
    first_look_.reset();
    proxy_.reset();
    full_.reset();
    refresh_timer_->start();
    if (text_panel_->isVisible()) {
        read_text();  // the text follows "效果" as the picture does
    }
}

void PreviewWindow::read_text() {
    // Shown even when there is no source: from then on changed() finds the panel visible and reads
    // the text anew after each change.
    text_panel_->show();
    if (source_.empty()) {
        text_panel_->setPlainText(QString());
        return;
    }
    text_panel_->setPlainText(QStringLiteral("正在识别文字…"));
    PreviewRequest request;
    request.source = source_;
    request.result = result_;
    request.settings = settings_;
    request.full_size = true;
    text_reader_->request(std::move(request));
}

void PreviewWindow::text_delivered(const PreviewText& text) {
    if (!text.error.empty()) {
        text_panel_->setPlainText(QStringLiteral("文字识别失败: ") +
                                  QString::fromStdString(text.error));
        return;
    }
    text_panel_->setPlainText(QString::fromStdString(text.text));
}

// Counted in device pixels: a view of 800 x 600 at a pixel ratio of 1.5 gives 1200 x 900. Each
// side is raised to the smallest limit on its own, and a limit fixed by the options goes before
// all this.
cv::Size PreviewWindow::proxy_limit() const {
    if (fixed_proxy_limit_) {
        return *fixed_proxy_limit_;
    }
    const QSize device = view_->size() * view_->devicePixelRatioF();
    return {std::max(device.width(), smallest_proxy_limit.width),
            std::max(device.height(), smallest_proxy_limit.height)};
}

bool PreviewWindow::wants_full_size() const {
    if (source_size_.width <= 0) {
        return false;  // size not known yet: the reduced copy tells it
    }
    // One pixel of slack: the reduced copy's sides are rounded to whole pixels.
    const cv::Size proxy = proxy_size(source_size_, proxy_limit());
    // For a source 4000 wide with a proxy 1000 wide this is 1001 / 4000, about 0.25025. At a pixel
    // ratio of 1 a zoom of 0.25 is then content with the proxy, while 0.5 wants the full picture.
    const double proxy_scale =
        static_cast<double>(proxy.width + 1) / static_cast<double>(source_size_.width);
    // A proxy as large as the source has nothing more to gain from the full picture. The tiny
    // factor absorbs floating-point error in the zoom.
    return proxy != source_size_ &&
           view_->zoom() * view_->devicePixelRatioF() > proxy_scale * (1.0 + 1e-6);
}

bool PreviewWindow::proxy_is_current() const {
    // A proxy that is the full picture serves every view size, and without a source size, as after
    // a failed first render, there is nothing to compare.
    if (!proxy_ || proxy_->full_size || source_size_.width <= 0) {
        return proxy_.has_value();
    }
    // Compares the resulting sizes, not the limits: widening a view whose height sets the size
    // needs no new copy. A larger proxy stays in use when the view shrinks, and a side one pixel
    // short still passes.
    const cv::Size had = proxy_size(source_size_, proxy_limit_of_);
    const cv::Size needed = proxy_size(source_size_, proxy_limit());
    return had.width + 1 >= needed.width && had.height + 1 >= needed.height;
}

// Can be called at any time and as often as needed: it shows a fitting picture if there is one,
// and otherwise shows the best at hand and asks for a better one, unless that very request is
// already under way.
void PreviewWindow::refresh() {
    if (source_.empty()) {
        shown_.reset();
        view_->clear();
        size_label_->clear();
        time_label_->clear();
        return;
    }
    const bool full = wants_full_size();
    if (full ? full_.has_value() : proxy_is_current()) {
        show_if_new(full ? *full_ : *proxy_);
        return;
    }
    // Meanwhile the best picture at hand, enlarged.
    if (const std::optional<PreviewImage>& interim = proxy_ ? proxy_ : first_look_) {
        show_if_new(*interim);
    }
    Ask ask = full ? Ask::full : Ask::proxy;
    cv::Size limit = proxy_limit();
    // A first look is worth its time only while nothing of this state can be shown.
    if (!full && !proxy_ && !first_look_) {
        const cv::Size look = first_look_limit(limit);
        if (!look.empty()) {
            ask = Ask::first_look;
            limit = look;
        }
    }
    // A full picture does not depend on the limit, so resizing the window leaves such a request
    // alone. For a proxy or a first look, a new limit means a new request, which supersedes the
    // old one.
    if (renderer_->busy() && asked_ == ask && asked_state_ == state_ &&
        (ask == Ask::full || asked_limit_ == limit)) {
        return;  // the latest request is this one
    }
    PreviewRequest request;
    request.source = source_;
    request.result = result_;
    request.settings = settings_;
    request.full_size = ask == Ask::full;
    request.proxy_limit = limit;
    // The answer does not say what it was asked for, so delivered() reads it from here. One record
    // is enough because the renderer delivers only the answer to its latest request.
    asked_ = ask;
    asked_limit_ = limit;
    asked_state_ = state_;
    renderer_->request(std::move(request));
}

// Returns the limit for a quick smaller copy, or an empty size when none is needed.
cv::Size PreviewWindow::first_look_limit(cv::Size limit) const {
    if (!result_.empty()) {
        return {};  // a written result is read, not routed
    }
    // Until the source size is known, the limit itself serves as the estimate of the copy's size.
    const cv::Size proxy = source_size_.width > 0 ? proxy_size(source_size_, limit) : limit;
    double factor = first_look_of_unmeasured_route;
    const auto measured = seconds_per_pixel_.find(route_key(settings_));
    if (measured != seconds_per_pixel_.end()) {
        const double seconds = measured->second * static_cast<double>(proxy.area());
        if (seconds <= first_look_seconds) {
            return {};
        }
        // Time is taken to grow with area, so the sides shrink by the square root. At 2e-7 s per
        // pixel a 1000 x 800 copy would take 0.16 s; the root of 0.04 / 0.16 is 0.5, giving a
        // limit of 500 x 400. From 0.36 s up the factor stays at a third.
        factor = std::max(smallest_first_look, std::sqrt(first_look_seconds / seconds));
    }
    return {std::max(1, static_cast<int>(std::lround(limit.width * factor))),
            std::max(1, static_cast<int>(std::lround(limit.height * factor)))};
}

void PreviewWindow::delivered(const PreviewImage& image) {
    const Ask ask = asked_.value_or(Ask::proxy);
    asked_.reset();
    // changed() raises state_ at once but the new request waits for the timer, so an answer to the
    // old state can still arrive in between.
    if (asked_state_ != state_) {
        refresh();  // rendered before the latest change: the change is asked for now
        return;
    }
    if (image.error.empty()) {
        source_size_ = image.source_size;
        // A written result runs no route and so has no cost to record. The test for an empty
        // picture also keeps the division from zero.
        if (result_.empty() && !image.before.empty()) {
            seconds_per_pixel_[route_key(settings_)] =
                image.route_seconds / static_cast<double>(image.before.size().area());
        }
    }
    // A failure is the same at every size; a source within the size asked for serves all.
    const bool serves_all = !image.error.empty() || image.full_size;
    // A small source asked for as a proxy can come back at full size; it is then kept as both, and
    // zooming in needs no further render.
    if (ask == Ask::full || image.full_size) {
        full_ = image;
    }
    if (ask == Ask::proxy || serves_all) {
        proxy_ = image;
        proxy_limit_of_ = asked_limit_;
    }
    if (ask == Ask::first_look) {
        first_look_ = image;
    }
    // Shown before refresh(), which then finds it in shown_ and does not set it again. After a
    // first look, that refresh() asks for the proper proxy.
    show_image(image);
    refresh();  // the view may want another size by now
}

// The serial identifies a render, so copies of one image kept in several places count as the same
// picture, and repeated refreshes do not reset the view.
void PreviewWindow::show_if_new(const PreviewImage& image) {
    if (!shown_ || shown_->serial != image.serial) {
        show_image(image);
    }
}

void PreviewWindow::show_image(const PreviewImage& image) {
    shown_ = image;
    if (!image.error.empty()) {
        view_->set_message(QStringLiteral("无法预览: ") + QString::fromStdString(image.error));
        size_label_->clear();
        time_label_->clear();
        return;
    }
    const cv::Size size = image.source_size;
    size_label_->setText(QStringLiteral("原图 %1 × %2 像素（%3 MP）")
                             .arg(size.width)
                             .arg(size.height)
                             .arg(static_cast<double>(size.area()) / 1e6, 0, 'f', 1));
    // Three cases: a written result has no processing time to give, a full-size render gives the
    // measured one, and a reduced copy gives an estimate scaled up by pixels.
    if (!result_.empty()) {
        time_label_->setText(QStringLiteral("已写出的结果：") + to_qstring(result_.filename()));
    } else if (image.full_size) {
        time_label_->setText(QStringLiteral("全尺寸处理用时 %1 秒（实测，不含读取文件）")
                                 .arg(seconds_text(image.route_seconds)));
    } else {
        time_label_->setText(
            QStringLiteral("全尺寸处理预计约 %1 秒（缩小副本的用时按像素数推算，不含读取文件）")
                .arg(seconds_text(estimated_full_seconds(image))));
    }
    // These sizes and the outline's corners are at full scale, while the images set below may be
    // reduced; image.scale relates the two.
    view_->set_sizes(QSize(size.width, size.height),
                     QSize(image.result_size.width, image.result_size.height));
    std::vector<QPointF> outline;
    for (const cv::Point2f& corner : image.page_outline) {
        outline.emplace_back(corner.x, corner.y);
    }
    view_->set_outline(std::move(outline));
    // The views hold references to the Mats' buffers, so the pixels outlive this call even if the
    // PreviewImage goes.
    view_->set_images(qimage_view(image.before), qimage_view(image.after), image.scale);
}

void PreviewWindow::set_busy(bool busy) {
    // Text only: the CJK fonts the window uses have no glyph for an hourglass sign.
    busy_label_->setText(busy ? QStringLiteral("正在计算…") : QString());
}

QString PreviewWindow::size_text() const {
    return size_label_->text();
}

QString PreviewWindow::time_text() const {
    return time_label_->text();
}

QString PreviewWindow::busy_text() const {
    return busy_label_->text();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(sources_.size());
    const int current = source_list_->currentIndex();
    if (count > 0 && (event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp)) {
        const int step = event->key() == Qt::Key_PageDown ? 1 : -1;
        // Wraps round at both ends. With 5 sources, page down from 4 gives 5 % 5 = 0, and page up
        // from 0 gives -1, which the added count turns into 4. With nothing selected either key
        // goes to the first; the test of count above keeps the remainder from dividing by zero.
        show_source(((current < 0 ? 0 : current + step) % count + count) % count);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace ui
