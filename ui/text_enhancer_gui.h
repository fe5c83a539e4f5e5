#pragma once
// TextEnhancerGUI: the tool's one window and all of its state.
//
// It is not a widget itself: it builds everything inside the top-level widget `root` that
// it is given, and its fields are named after what they hold, so that code and tests read
// like the window's description. One class, several source files by concern:
//   window_shell.cpp      start-up, styles, header, summary bar, body, log, action section
//   parameter_panel.cpp   the scrollable right-hand panel and its wheel handling
//   source_selection.cpp  "1. 导入素材", "2. 输出设置" and the summary texts
//   presets_controls.cpp  "推荐方案", "处理方式", "高级微调"
//   run_control.cpp       start, stop, closing, the worker thread
//   ui_pump.cpp           the drain of the run queue
//   preview_link.cpp      "预览效果", the preview following the settings, result lines
//   source_drop.cpp       files and folders dropped onto the window
// Everything here runs on the UI thread, except the worker thread's body, which touches
// only `queue`, `stop_event`, `cancel_token` and its own copies of the run's inputs.

#include "engine/cancel_token.h"
#include "engine/settings.h"
#include "run/presets.h"
#include "run/process_images.h"
#include "run/run_queue.h"
#include "ui/desktop_services.h"
#include "ui/preview_window.h"
#include "ui/result_sources.h"
#include "ui/ui_vars.h"
#include "ui/wheel_steps.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QGridLayout;
class QLineEdit;
class QObject;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSlider;
class QTimer;
class QWidget;

namespace ui {

class EventHook;

class TextEnhancerGUI {
  public:
    // Builds the whole window inside `root` (title, size, fonts, style, widgets, start-up
    // choices). `desktop` answers every dialog and must outlive the window.
    TextEnhancerGUI(QWidget* root, DesktopServices& desktop);
    // Lets a still running worker finish the source under way (after asking it to stop)
    // before the queue and flags it uses go away.
    ~TextEnhancerGUI();
    TextEnhancerGUI(const TextEnhancerGUI&) = delete;
    TextEnhancerGUI& operator=(const TextEnhancerGUI&) = delete;

    // --- shell and log (window_shell.cpp) ---
    void setup_styles();
    void create_widgets();
    void create_header(QWidget* outer, QGridLayout* grid);
    void create_summary_bar(QWidget* outer, QGridLayout* grid);
    void create_body(QWidget* outer, QGridLayout* grid);
    void build_log_section(QWidget* left, QGridLayout* grid);
    void build_action_section(QWidget* body, QGridLayout* grid);
    // Appends `message` and one line break at the end of the log view, then scrolls to it.
    void log(const QString& message);

    // --- parameter panel (parameter_panel.cpp) ---
    void build_parameter_panel(QWidget* body, QGridLayout* grid);
    void _on_right_panel_configure();
    void _on_right_canvas_configure(int width);
    void _bind_right_panel_mousewheel();
    void _unbind_right_panel_mousewheel();
    // Scrolls by the whole notches of the accumulated deltas; false when no canvas exists.
    bool _on_right_panel_mousewheel(int delta);
    bool wheel_bound() const { return wheel_hook_ != nullptr; }

    // --- source selection and output (source_selection.cpp) ---
    void build_input_section(QWidget* left, QGridLayout* grid);
    void build_output_section(QWidget* left, QGridLayout* grid);
    void browse_input();
    void browse_output();
    void open_output_folder();
    void update_file_summary();
    // What a dialog's answer does in each mode; dropped sources take the same paths.
    void choose_single_file(const QString& file);
    void choose_files(const QStringList& files);
    void choose_folder(const QString& folder);
    // Paths handed to the program (its arguments, the desktop's "open with"), shown as if
    // chosen: one folder in the folder mode, one file in the single mode, several paths in
    // the multiple mode (folders among them contribute the images of their tree).
    void open_paths(const QStringList& paths);

    // --- presets and parameter controls (presets_controls.cpp) ---
    void build_preset_section(QWidget* panel, QGridLayout* grid);
    void build_method_section(QWidget* panel, QGridLayout* grid);
    void build_params_section(QWidget* panel, QGridLayout* grid);
    void apply_preset();
    void update_contrast_entry(double value);
    void update_sharpness_entry(double value);
    void update_contrast_scale();
    void update_sharpness_scale();

    // --- run control (run_control.cpp) ---
    void start_processing();
    void stop_processing();
    void on_closing();
    // The enhancement request of one source, on the worker thread: writes the result or
    // posts "处理错误: ..." on `queue` and answers false.
    bool enhance_text_clarity(const std::filesystem::path& image_path,
                              const std::filesystem::path& output_path,
                              const engine::RunSettings& settings);
    // Waits until the current run's worker has ended, at most `limit`; true when it has
    // (or when no worker was ever started).
    bool wait_for_worker(std::chrono::milliseconds limit);
    // Joins the worker of the latest run, however long its source takes.
    void finish_worker();
    bool window_destroyed() const { return window_destroyed_; }

    // --- preview and result lines (preview_link.cpp) ---
    // Hooks the preview to the settings' controls and the log's result lines; Tab in the
    // log moves the focus on.
    void link_preview();
    void open_preview();
    // The settings the controls show now, as a run started now would take them.
    engine::RunSettings current_settings() const;
    // A "✓ 处理完成: {path}" line opens that result beside its source; false for other lines.
    bool open_result_line(const QString& line);

    // --- dropped files and folders (source_drop.cpp) ---
    void accept_drops();
    void handle_drop(const std::vector<std::filesystem::path>& dropped);

    // --- UI pump (ui_pump.cpp) ---
    void process_queue();
    static constexpr int drain_interval_ms = 100;

    // ===== state, in the order the window creates it =====
    QWidget* root;
    std::thread processing_thread;
    std::atomic<bool> stop_event{false};
    // Closing the window during a run cancels the request under way (stop acts between
    // files only).
    engine::CancelToken cancel_token;
    run::RunQueue queue;
    const decltype(run::preset_values)& preset_values = run::preset_values;
    std::vector<std::filesystem::path> input_files;
    std::filesystem::path output_dir;
    bool is_processing = false;
    TextVar file_count_var;
    TextVar output_summary_var;
    TextVar status_var;
    QPlainTextEdit* log_text = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* stop_button = nullptr;
    RealVar progress_var;
    QProgressBar* progress_bar = nullptr;
    TextVar progress_text_var;

    // parameter panel
    QScrollArea* right_canvas = nullptr;
    QScrollBar* right_scrollbar = nullptr;
    QWidget* right_panel = nullptr;

    // source selection
    ChoiceVar input_mode;
    TextVar input_path_var;
    TextVar output_path_var;
    QPushButton* browse_input_button = nullptr;
    QPushButton* browse_output_button = nullptr;
    QPushButton* open_output_button = nullptr;

    // presets and controls
    TextVar scene_preset;
    QPushButton* apply_preset_button = nullptr;
    ChoiceVar processing_method;
    ChoiceVar color_mode;
    RealVar contrast_var;
    TextVar contrast_entry_var;
    RealVar sharpness_var;
    TextVar sharpness_entry_var;
    QSlider* contrast_scale = nullptr;
    QLineEdit* contrast_entry = nullptr;
    QSlider* sharpness_scale = nullptr;
    QLineEdit* sharpness_entry = nullptr;

    // preview
    QPushButton* preview_button = nullptr;
    PreviewWindow* preview_window = nullptr;  // made on first use, owned by `root`
    PreviewOptions preview_options;           // for tests: the rendering and the proxy size
    ResultSources result_sources;

    // The single-shot timer of the drain; active exactly while a pass is pending.
    QTimer* drain_timer = nullptr;

    // Seams of the run, for tests: the request each source goes through (empty: the
    // member above), and a call right after the worker thread has started, before the
    // first pass of the drain.
    run::EnhanceFunction enhance_function;
    std::function<void()> after_worker_start;
    // Starts the worker thread (empty: std::thread); a test's version may throw as a
    // system out of threads does.
    std::function<std::thread(std::function<void()>)> start_thread;

  private:
    void update_factor_entry(TextVar& entry_var, double value);
    void update_factor_scale(RealVar& var, TextVar& entry_var, double minimum, double maximum);
    void destroy_window();
    void follow_settings();

    DesktopServices& desktop_;
    // Context of every connection and event hook of this object: destroyed first, so no
    // handler runs on a half-destroyed window.
    std::unique_ptr<QObject> context_;
    EventHook* wheel_hook_ = nullptr;
    WheelAccumulator wheel_;
    bool window_destroyed_ = false;

    // The worker's done flag: set when process_images has returned.
    std::mutex worker_mutex_;
    std::condition_variable worker_cv_;
    bool worker_done_ = true;
};

}  // namespace ui
