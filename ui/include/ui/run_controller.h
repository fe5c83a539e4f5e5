#pragma once
// Section "开始处理" and the run behind it: the worker thread, the drain of its messages,
// stopping, and closing during a run.
//
// The worker runs process_images on copies of the run's inputs and touches only the run
// queue, the stop flag, the cancel token and the result sources. Its messages are applied
// on the UI thread by a drain that re-arms itself `drain_interval` after each pass while a
// run is in progress. Stop acts between files; closing the window cancels the request under
// way. Everything else runs on the UI thread.

#include "engine/cancel_token.h"
#include "engine/settings.h"
#include "run/process_images.h"
#include "run/run_queue.h"
#include "ui/ui_vars.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

class QGridLayout;
class QObject;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace ui {

class DesktopServices;
class LogPanel;
class SummaryBar;

class RunController {
  public:
    static constexpr std::chrono::milliseconds drain_interval{100};

    // Builds the section in row 1 of `body_grid`, across both columns: start, preview (its
    // handler is the caller's), stop, the progress bar and its label. Boxes open over
    // `dialog_parent`; the run's lines go to `log`, its status to `summary`.
    RunController(QWidget* body, QGridLayout* body_grid, QObject* context, DesktopServices& desktop,
                  QWidget* dialog_parent, LogPanel& log, SummaryBar& summary);
    // Asks a worker still running to stop and lets it finish the source under way.
    ~RunController();
    RunController(const RunController&) = delete;
    RunController& operator=(const RunController&) = delete;

    // The window enters the running state: buttons, progress and status.
    void enter_running();
    // Starts the worker on `inputs` and the first pass of the drain. A worker that cannot
    // start takes the window back to idle with an error box.
    void start_worker(run::RunInputs inputs);
    // Stop pressed: the run ends after the source under way; nothing while idle.
    void stop();
    // The close request: true when the window may go (idle, or the user confirmed; then
    // the request under way is cancelled and the worker given a short while to end).
    bool agree_to_close();
    // The window is gone: no further pass of the drain.
    void shut_down();
    // Applies every waiting message, then re-arms while the run goes on.
    void process_queue();

    // The request of one source, on the worker thread: writes the result or posts
    // "处理错误: ..." on the queue and answers false. `read_ahead` is the run's, when the
    // source may already be decoded.
    bool enhance_text_clarity(const std::filesystem::path& image_path,
                              const std::filesystem::path& output_path,
                              const engine::RunSettings& settings,
                              engine::SourceReadAhead* read_ahead = nullptr);
    // Waits until the current run's worker has ended, at most `limit`; true when it has
    // (or when no worker was ever started).
    bool wait_for_worker(std::chrono::milliseconds limit);
    // Joins the worker of the latest run, however long its source takes.
    void finish_worker();
    // Sets the stop flag and joins: the last word on a worker before the window goes.
    void end_worker();

    bool running() const { return running_; }
    bool drain_pending() const;
    bool stop_requested() const { return stop_requested_; }
    bool cancelled() const { return cancel_token_.cancelled(); }
    bool worker_joinable() const { return worker_.joinable(); }
    double progress() const { return progress_.get(); }
    QString progress_text() const { return progress_text_.get(); }
    QPushButton* start_button() const { return start_button_; }
    QPushButton* preview_button() const { return preview_button_; }
    run::RunQueue& queue() { return queue_; }

    // Seams, for tests: the request each source goes through (empty: enhance_text_clarity),
    // a call right after the worker has started and before the first pass of the drain,
    // and the start of the worker thread (empty: std::thread; a test's may throw as a
    // system out of threads does).
    void set_enhance_function(run::EnhanceFunction enhance) { enhance_ = std::move(enhance); }
    void set_after_worker_start(std::function<void()> call) { after_start_ = std::move(call); }
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    void set_start_thread(ThreadStarter start) { start_thread_ = std::move(start); }

  private:
    void build_section(QWidget* body, QGridLayout* body_grid, QObject* context);
    void show_idle();
    void mark_worker_done();

    DesktopServices& desktop_;
    QWidget* dialog_parent_;
    LogPanel& log_;
    SummaryBar& summary_;

    QPushButton* start_button_ = nullptr;
    QPushButton* preview_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QProgressBar* progress_bar_ = nullptr;
    RealVar progress_;
    TextVar progress_text_;
    // Single-shot; active exactly while a pass of the drain is pending.
    QTimer* drain_timer_ = nullptr;
    bool running_ = false;
    bool shut_down_ = false;

    std::thread worker_;
    std::atomic<bool> stop_requested_{false};
    engine::CancelToken cancel_token_;
    run::RunQueue queue_;
    // The worker's done flag, set when process_images has returned; std::thread has no
    // timed join.
    std::mutex worker_mutex_;
    std::condition_variable worker_cv_;
    bool worker_done_ = true;

    run::EnhanceFunction enhance_;
    std::function<void()> after_start_;
    ThreadStarter start_thread_;
};

}  // namespace ui
