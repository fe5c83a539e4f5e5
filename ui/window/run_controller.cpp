/*
 * Builds the run section with its buttons and progress bar, and carries a run from start to end.
 * enter_running puts the widgets in the running state, start_worker launches run::run_worker on
 * its own thread, and the worker's messages come back through queue_. process_queue empties that
 * queue on the GUI side, driven by a single-shot timer that it restarts while running_ holds.
 * Stopping and closing raise stop_requested_; closing also cancels cancel_token_. The destructor
 * joins the thread, which captured this object.
 */
#include "ui/run_controller.h"

#include "run/enhance_request.h"
#include "run/run_worker.h"
#include "ui/desktop_services.h"
#include "ui/grid_place.h"
#include "ui/log_panel.h"
#include "ui/summary_bar.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// Closing during a run waits this long for the cancelled request to end.
constexpr std::chrono::milliseconds close_wait_limit{2000};

// The bar runs on a finer integer scale than the 0..100 it shows.
constexpr int progress_steps_per_percent = 10;
constexpr int progress_bar_height = 10;
constexpr int action_padding = 10;
constexpr int bar_gap = 16;  // between the buttons and the bar

const QString ready_status = QStringLiteral("就绪");
const QString waiting_text = QStringLiteral("等待开始");
const QString preparing_text = QStringLiteral("准备处理中");

}  // namespace

RunController::RunController(QWidget* body, QGridLayout* body_grid, QObject* context,
                             DesktopServices& desktop, QWidget* dialog_parent, LogPanel& log,
                             SummaryBar& summary)
    : desktop_(desktop), dialog_parent_(dialog_parent), log_(log), summary_(summary) {
    // The timer is a child of context, which deletes it, so shut_down and drain_pending need
    // context still alive.
    drain_timer_ = new QTimer(context);
    drain_timer_->setSingleShot(true);
    drain_timer_->setInterval(drain_interval);
    QObject::connect(drain_timer_, &QTimer::timeout, context, [this] { process_queue(); });
    build_section(body, body_grid, context);
}

RunController::~RunController() {
    end_worker();
}

void RunController::build_section(QWidget* body, QGridLayout* body_grid, QObject* context) {
    const TitledSection section = make_section(QStringLiteral("开始处理"), body, action_padding);
    QGridLayout* grid = section.grid;
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    start_button_ = new QPushButton(QStringLiteral("开始处理"), section.box);
    preview_button_ = new QPushButton(QStringLiteral("预览效果"), section.box);
    preview_button_->setEnabled(false);  // until a source is chosen
    stop_button_ = new QPushButton(QStringLiteral("停止"), section.box);
    stop_button_->setEnabled(false);
    progress_bar_ = new QProgressBar(section.box);
    progress_bar_->setRange(0, 100 * progress_steps_per_percent);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedHeight(progress_bar_height);
    progress_.bind([bar = progress_bar_](double percent) {
        // At ten steps per percent, 45.67 becomes 456.7 and is set as 457 out of 1000.
        bar->setValue(static_cast<int>(std::lround(percent * progress_steps_per_percent)));
    });
    progress_.set(0.0);
    auto* progress_label = new QLabel(waiting_text, section.box);
    // Wide enough for every text it shows, so the bar keeps its width when the text changes.
    const QFontMetrics metrics(progress_label->font());
    int label_width = 0;
    for (const QString& text : {preparing_text, QStringLiteral("99999/99999")}) {
        label_width = std::max(label_width, metrics.horizontalAdvance(text));
    }
    progress_label->setMinimumWidth(label_width);
    progress_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_label->setObjectName(QStringLiteral("progress_label"));
    progress_text_.bind(progress_label);

    const Pad after_button(control_gap, 0, 0, 0);
    place(grid, start_button_, 0, 0, Sticky::w);
    place(grid, preview_button_, 0, 1, Sticky::w, after_button);
    place(grid, stop_button_, 0, 2, Sticky::w, after_button);
    place(grid, progress_bar_, 0, 3, Sticky::ew, Pad(bar_gap, 0, section_gap, 0));
    place(grid, progress_label, 0, 4, Sticky::e);
    place(body_grid, section.box, 1, 0, Sticky::ew, Pad(0, section_gap, 0, 0), 1, 2);

    QObject::connect(stop_button_, &QPushButton::clicked, context, [this] { stop(); });
}

// Must come before start_worker: process_queue restarts its timer only while running_ is true, so
// without this the worker's later messages would stay in the queue.
void RunController::enter_running() {
    running_ = true;
    start_button_->setEnabled(false);
    stop_button_->setEnabled(true);
    progress_.set(0.0);
    progress_text_.set(preparing_text);
    summary_.set_status(QStringLiteral("处理中"));
}

// Leaves the bar and the texts alone, so the last progress of a finished run stays visible.
void RunController::show_idle() {
    running_ = false;
    start_button_->setEnabled(true);
    stop_button_->setEnabled(false);
}

void RunController::start_worker(run::RunInputs inputs) {
    stop_requested_ = false;
    run::EnhanceFunction enhance = enhance_;
    // An enhance_ that is set replaces the built-in step; otherwise the lambda calls the member,
    // which adds cancel_token_. The lambda ignores its queue parameter because run_worker is
    // handed the same queue_.
    if (!enhance) {
        enhance = [this](run::RunQueue&, const std::filesystem::path& image_path,
                         const std::filesystem::path& output_path,
                         const engine::RunSettings& settings, engine::SourceReadAhead* read_ahead) {
            return enhance_text_clarity(image_path, output_path, settings, read_ahead);
        };
    }
    // The previous run's worker has posted "finished" already; it ends at once.
    finish_worker();
    {
        // Cleared before the thread exists: a quick worker could otherwise set true first and have
        // it overwritten, leaving wait_for_worker to time out on a worker that has ended.
        const std::lock_guard lock(worker_mutex_);
        worker_done_ = false;
    }
    // Reset only after the old thread is joined, so a cancelled earlier run cannot see its token
    // become live again.
    cancel_token_.reset();
    std::function<void()> body = [this, inputs = std::move(inputs), enhance = std::move(enhance)] {
        // Stop and closing both reach the page that Tesseract is reading.
        run::run_worker(inputs, queue_, stop_requested_, enhance, nullptr,
                        {&cancel_token_, nullptr});
        mark_worker_done();
    };
    try {
        worker_ = start_thread_ ? start_thread_(std::move(body)) : std::thread(std::move(body));
    } catch (const std::exception& e) {
        // No thread will run the body, so the flag is restored here; a later wait_for_worker would
        // otherwise use up its whole limit.
        mark_worker_done();
        show_idle();
        summary_.set_status(ready_status);
        progress_text_.set(waiting_text);
        const QString why = QStringLiteral("无法开始处理: ") + QString::fromUtf8(e.what());
        log_.append(why);
        desktop_.error(dialog_parent_, QStringLiteral("错误"), why);
        return;
    }
    if (after_start_) {
        after_start_();
    }
    // The first pass of the drain arms its timer.
    process_queue();
}

// Runs as the last step of the worker's body, or on the caller's thread when starting failed. The
// flag changes under the mutex so that a waiter cannot miss it between its test and its sleep.
void RunController::mark_worker_done() {
    {
        const std::lock_guard lock(worker_mutex_);
        worker_done_ = true;
    }
    worker_cv_.notify_all();
}

// Only asks for the end: running_ stays true and the timer goes on, so the worker's remaining
// messages are still shown. The idle state returns when process_queue takes "finished".
void RunController::stop() {
    if (!running_) {
        return;
    }
    log_.append(QStringLiteral("正在停止处理..."));
    summary_.set_status(QStringLiteral("正在停止"));
    progress_text_.set(QStringLiteral("正在停止"));
    stop_requested_ = true;
}

bool RunController::agree_to_close() {
    if (!running_) {
        return true;
    }
    if (!desktop_.ask_yes_no(dialog_parent_, QStringLiteral("确认"),
                             QStringLiteral("正在处理图片，确定要退出吗？"))) {
        return false;
    }
    // The request under way is cancelled: it removes its temporary file and the worker
    // ends within milliseconds, so the program ends right after the window.
    stop_requested_ = true;
    cancel_token_.cancel();
    // Returns at once if the worker ended while the question was open. Otherwise it gives up after
    // 2000 ms, and closing goes on either way.
    wait_for_worker(close_wait_limit);
    return true;
}

// Both steps are needed: the stop drops a pending pass, and the flag keeps a pass still in
// progress from restarting the timer at its end.
void RunController::shut_down() {
    shut_down_ = true;
    drain_timer_->stop();
}

bool RunController::drain_pending() const {
    return drain_timer_->isActive();
}

void RunController::process_queue() {
    while (std::optional<run::RunMessage> message = queue_.try_take()) {
        switch (message->kind()) {
            case run::MessageKind::progress:
                progress_.set(message->value());
                break;
            case run::MessageKind::progress_text:
                progress_text_.set(QString::fromStdString(message->text()));
                break;
            case run::MessageKind::status:
                summary_.set_status(QString::fromStdString(message->text()));
                break;
            case run::MessageKind::log:
                log_.append(QString::fromStdString(message->text()), message->result_paths());
                break;
            case run::MessageKind::finished:
                // Clears running_, so the check after the loop does not restart the timer. It
                // comes before the message, so the buttons are already in their idle state when it
                // appears.
                show_idle();
                drain_timer_->stop();  // the chain of this run ends with this pass
                desktop_.information(dialog_parent_, QStringLiteral("完成"),
                                     QStringLiteral("图片处理完成！"));
                break;
        }
    }
    // One timer, restarted: at most one pass is ever pending.
    if (running_ && !shut_down_) {
        drain_timer_->start();
    }
}

bool RunController::enhance_text_clarity(const std::filesystem::path& image_path,
                                         const std::filesystem::path& output_path,
                                         const engine::RunSettings& settings,
                                         engine::SourceReadAhead* read_ahead) {
    return run::enhance_text_clarity(queue_, image_path, output_path, settings, &cancel_token_,
                                     read_ahead);
}

// True when the worker has ended within the limit. The predicate is tested before sleeping too, so
// an end that came before the call is not missed.
bool RunController::wait_for_worker(std::chrono::milliseconds limit) {
    std::unique_lock lock(worker_mutex_);
    return worker_cv_.wait_for(lock, limit, [this] { return worker_done_; });
}

void RunController::finish_worker() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

// The flag is raised first, since the join has no time limit and waits until the worker's body
// returns.
void RunController::end_worker() {
    stop_requested_ = true;
    finish_worker();
}

}  // namespace ui
