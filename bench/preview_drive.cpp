// Drives the real window and its preview on a display, for what no test may measure:
//   preview_drive stall IMAGE   drags the contrast slider over IMAGE with the preview open,
//                               at fit and at 100 %, and prints the UI thread's longest
//                               gaps between event-loop turns (a 1 ms timer's late ticks)
//   preview_drive answer IMAGE METHOD STYLE
//                               times the click on "预览效果" to the first painted picture
//                               (a fresh process: nothing decoded yet), then each of ten
//                               contrast changes at fit to the picture painted after it
//   preview_drive shots IMAGE DIR
//                               shows each method at fit and at 100 % on text, divider in
//                               the middle, and waits for DIR/shot_N after writing DIR/ready_N, so that
//                               a screenshot can be taken from outside
// Run under xvfb-run; timings are of this machine at that moment, not a verdict. Wall-clock
// gaps include time the UI thread waited for a core; the UI thread's own CPU time in its
// longest turn is what the window's code costs (Linux: the thread's CPU clock).

#include "ui/desktop_services.h"
#include "ui/image_view.h"
#include "ui/path_bridge.h"
#include "ui/run_controller.h"
#include "ui/settings_panel.h"
#include "ui/text_enhancer_gui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class QuietDesktop final : public ui::DesktopServices {
  public:
    QString open_file(QWidget*, const QString&, const QString&) override { return {}; }
    QStringList open_files(QWidget*, const QString&, const QString&) override { return {}; }
    QString open_folder(QWidget*, const QString&) override { return {}; }
    void information(QWidget*, const QString&, const QString& text) override {
        std::printf("box: %s\n", text.toUtf8().constData());
    }
    void error(QWidget*, const QString&, const QString& text) override {
        std::printf("box: %s\n", text.toUtf8().constData());
    }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
    bool open_folder_in_shell(const fs::path&, QString&) override { return false; }
};

// Runs the event loop until `done` holds.
void wait_until(const std::function<bool()>& done) {
    while (!done()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void settle(ui::PreviewWindow& preview) {
    wait_until([&] { return preview.shown() != nullptr && !preview.busy(); });
    QApplication::processEvents();
    wait_until([&] { return !preview.busy(); });
}

// The gaps between the ticks of a 1 ms timer: how long the UI thread was away.
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const double cpu = thread_cpu_ms();
            gaps_.push_back(static_cast<double>(now - last_) / 1e6);
            longest_cpu_ = std::max(longest_cpu_, cpu - last_cpu_);
            last_ = now;
            last_cpu_ = cpu;
        });
    }
    void start() {
        gaps_.clear();
        longest_cpu_ = 0;
        clock_.start();
        last_ = 0;
        last_cpu_ = thread_cpu_ms();
        timer_.start();
    }
    // The UI thread's CPU time in its longest turn between two ticks.
    double longest_cpu() const { return longest_cpu_; }
    void stop() { timer_.stop(); }
    double longest() const {
        return gaps_.empty() ? 0 : *std::max_element(gaps_.begin(), gaps_.end());
    }
    double percentile(double p) const {
        if (gaps_.empty()) {
            return 0;
        }
        std::vector<double> sorted = gaps_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
    std::size_t ticks() const { return gaps_.size(); }

  private:
    static double thread_cpu_ms() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double last_cpu_ = 0;
    double longest_cpu_ = 0;
    std::vector<double> gaps_;
};

// Notes the time of the view's paints that show a newer answer than the last one noted.
class PaintClock : public QObject {
  public:
    PaintClock(ui::PreviewWindow& preview, const QElapsedTimer& clock)
        : preview_(preview), clock_(clock) {
        preview.view()->installEventFilter(this);
    }
    // The time of the first paint of an answer after `serial` (nothing yet: -1).
    double painted_after(std::uint64_t serial) const {
        return painted_serial_ > serial ? painted_ms_ : -1.0;
    }
    // The view's first paint, with or without a picture: the window is up.
    double first_paint() const { return first_paint_ms_; }
    std::uint64_t shown_serial() const {
        return preview_.shown() != nullptr ? preview_.shown()->serial : 0;
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && first_paint_ms_ < 0) {
            first_paint_ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        }
        const std::uint64_t serial = shown_serial();
        if (event->type() == QEvent::Paint && serial > painted_serial_ &&
            preview_.shown()->error.empty()) {
            painted_serial_ = serial;
            painted_ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        }
        return false;
    }

  private:
    ui::PreviewWindow& preview_;
    const QElapsedTimer& clock_;
    double first_paint_ms_ = -1.0;
    std::uint64_t painted_serial_ = 0;
    double painted_ms_ = -1.0;
};

// Reaches QSlider's style option to find its handle.
struct SliderPeek : QSlider {
    using QSlider::initStyleOption;
};

QPoint handle_centre(QSlider* slider) {
    QStyleOptionSlider option;
    static_cast<SliderPeek*>(slider)->initStyleOption(&option);
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}

void send_mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Drags the slider's handle back and forth for `moves` steps of one frame (16 ms) each.
void drag_slider(QSlider* slider, int moves) {
    const QPoint start = handle_centre(slider);
    send_mouse(slider, QEvent::MouseButtonPress, start, Qt::LeftButton);
    const int span = slider->width() / 2;
    for (int i = 1; i <= moves; ++i) {
        const int phase = i % 120;  // 60 frames right, 60 back
        const int dx = (phase < 60 ? phase : 120 - phase) * span / 60;
        const QPoint at(std::clamp(start.x() + dx - span / 2, 0, slider->width() - 1), start.y());
        send_mouse(slider, QEvent::MouseMove, at, Qt::LeftButton);
        QElapsedTimer frame;
        frame.start();
        while (frame.elapsed() < 16) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
        }
    }
    send_mouse(slider, QEvent::MouseButtonRelease, handle_centre(slider), Qt::NoButton);
}

void choose(ui::TextEnhancerGUI& gui, const char* method, const char* style) {
    gui.parameters().method_button(QString::fromUtf8(method))->click();
    gui.parameters().style_button(QString::fromUtf8(style))->click();
}

int stall(ui::TextEnhancerGUI& gui, ui::PreviewWindow& preview) {
    std::printf(
        "| method | style | zoom | slider moves | event-loop turns | longest gap ms | "
        "99th pct ms | UI thread CPU in longest turn ms | last render ms |\n"
        "|---|---|---|---|---|---|---|---|---|\n");
    StallMeter meter;
    // The same drag with the preview closed: what the window and the machine cost alone.
    preview.hide();
    QApplication::processEvents();
    meter.start();
    drag_slider(gui.contrast_scale(), 240);
    meter.stop();
    std::printf("| (preview closed) | | | 240 | %zu | %.1f | %.1f | %.1f | |\n", meter.ticks(),
                meter.longest(), meter.percentile(0.99), meter.longest_cpu());
    preview.show();
    settle(preview);
    const struct {
        const char* method;
        const char* style;
    } choices[] = {{"pil", "color"}, {"pil", "bw"}, {"opencv", "color"}};
    for (const auto& choice : choices) {
        for (const bool actual : {false, true}) {
            choose(gui, choice.method, choice.style);
            if (actual) {
                preview.view()->show_actual_size(QPointF(900, 800));
            } else {
                preview.view()->fit();
            }
            settle(preview);
            meter.start();
            drag_slider(gui.contrast_scale(), 240);
            QElapsedTimer last;
            last.start();
            settle(preview);
            const double last_ms = static_cast<double>(last.nsecsElapsed()) / 1e6;
            meter.stop();
            std::printf("| %s | %s | %s | 240 | %zu | %.1f | %.1f | %.1f | %.0f |\n", choice.method,
                        choice.style, actual ? "100%" : "fit", meter.ticks(), meter.longest(),
                        meter.percentile(0.99), meter.longest_cpu(), last_ms);
            std::fflush(stdout);
        }
    }
    return 0;
}

int shots(ui::TextEnhancerGUI& gui, ui::PreviewWindow& preview, const fs::path& dir) {
    const struct {
        const char* method;
        const char* style;
    } choices[] = {{"auto", "color"},     {"opencv", "color"}, {"pil", "color"},
                   {"opencv", "bw"},      {"pil", "bw"},       {"auto", "bw"},
                   {"document", "color"}, {"document", "bw"}};
    int n = 0;
    for (const auto& choice : choices) {
        choose(gui, choice.method, choice.style);
        preview.view()->set_divider(0.5);
        // The whole picture from the reduced copy, then 100 % from the full-size render.
        for (const bool actual : {false, true}) {
            if (actual) {
                preview.view()->show_actual_size(QPointF(1000, 760));
            } else {
                preview.view()->fit();
            }
            settle(preview);
            ++n;
            std::printf("shot %d: %s %s %s | %s | %s | picture %dx%d\n", n, choice.method,
                        choice.style, actual ? "100%" : "fit",
                        preview.size_text().toUtf8().constData(),
                        preview.time_text().toUtf8().constData(), preview.shown()->after.cols,
                        preview.shown()->after.rows);
            std::fflush(stdout);
            std::ofstream(dir / ("ready_" + std::to_string(n)))
                << choice.method << ' ' << choice.style;
            wait_until([&] { return fs::exists(dir / ("shot_" + std::to_string(n))); });
        }
    }
    return 0;
}

// Runs the event loop until an answer newer than `serial` is painted; its time in ms.
double until_painted(const PaintClock& paints, std::uint64_t serial) {
    wait_until([&] { return paints.painted_after(serial) >= 0; });
    return paints.painted_after(serial);
}

// One setting the route reads, changed for the `i`th time: the enhancer's contrast, else
// the style (the OpenCV route and the document route read no factor).
void change_setting(ui::TextEnhancerGUI& gui, const std::string& method, const char* style, int i) {
    if (method == "pil") {
        QSlider* contrast = gui.contrast_scale();
        contrast->setValue(contrast->minimum() + (i + 1) * (contrast->maximum() / 12));
        return;
    }
    const bool other = i % 2 == 0;
    const char* bw_or_colour = std::string(style) == "bw" ? "color" : "bw";
    gui.parameters().style_button(QString::fromUtf8(other ? bw_or_colour : style))->click();
}

int answer(ui::TextEnhancerGUI& gui, const char* method, const char* style) {
    choose(gui, method, style);
    // The main window up and painted first, as it is when a user clicks.
    QElapsedTimer up;
    up.start();
    wait_until([&] { return up.elapsed() > 1000; });
    QElapsedTimer clock;
    clock.start();
    gui.run().preview_button()->click();
    ui::PreviewWindow& preview = *gui.preview_window();
    const PaintClock paints(preview, clock);
    const double first = until_painted(paints, 0);
    const cv::Size first_size = preview.shown()->after.size();
    settle(preview);
    const ui::PreviewImage& shown = *preview.shown();
    std::printf(
        "| %s | %s | first picture | %.0f ms (window up at %.0f ms) | %dx%d, then %dx%d of "
        "%dx%d |\n",
        method, style, first, paints.first_paint(), first_size.width, first_size.height,
        shown.after.cols, shown.after.rows, shown.source_size.width, shown.source_size.height);
    std::vector<double> changes;
    for (int i = 0; i < 10; ++i) {
        const std::uint64_t before = paints.shown_serial();
        const double start = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        change_setting(gui, method, style, i);
        changes.push_back(until_painted(paints, before) - start);
        settle(preview);
    }
    std::sort(changes.begin(), changes.end());
    std::printf("| %s | %s | %s changed at fit | median %.0f ms, slowest %.0f ms | %s |\n", method,
                style, std::string(method) == "pil" ? "contrast" : "style",
                changes[changes.size() / 2], changes.back(),
                preview.shown()->full_size ? "full size" : "reduced copy");
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: preview_drive stall|shots IMAGE [DIR] | answer IMAGE METHOD STYLE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path image = ui::to_path(QString::fromLocal8Bit(argv[2]));
    QuietDesktop desktop;
    QWidget root;
    ui::TextEnhancerGUI gui(&root, desktop);
    root.move(0, 0);
    root.show();
    gui.handle_drop({image});
    if (mode == "answer" && argc >= 5) {
        return answer(gui, argv[3], argv[4]);
    }
    gui.run().preview_button()->click();
    ui::PreviewWindow& preview = *gui.preview_window();
    preview.resize(1380, 960);
    preview.move(10, 10);
    settle(preview);
    if (mode == "stall") {
        return stall(gui, preview);
    }
    if (mode == "shots" && argc >= 4) {
        return shots(gui, preview, ui::to_path(QString::fromLocal8Bit(argv[3])));
    }
    return 2;
}
