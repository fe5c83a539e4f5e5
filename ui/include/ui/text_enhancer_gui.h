#pragma once
// TextEnhancerGUI: the tool's one window.
//
// It is not a widget itself: it builds everything inside the top-level widget `root` that it
// is given, from sections that each own their widgets and state:
//   SummaryBar       "当前状态"                       summary_bar.h
//   SourceSelection  "1. 导入素材", "2. 输出设置"        source_selection.h
//   LogPanel         "处理日志"                       log_panel.h
//   ScrollPanel      "参数面板", its scrolling         scroll_panel.h
//   SettingsPanel    "推荐方案", "处理方式", "高级微调"   settings_panel.h
//   RunController    "开始处理", the worker, the drain  run_controller.h
// This class is the façade: it lays the sections out, carries the actions between them
// (a run takes the sources and the settings; choosing sources refreshes the summary and the
// preview), and keeps the names the window is known by. Everything here runs on the UI
// thread; the worker is the run controller's.
//
// Names kept from the window's original vocabulary, on this façade only:
//   right_canvas        the panel's QScrollArea
//   right_panel         the scroll area's content widget
//   right_scrollbar     the scroll area's vertical QScrollBar
//   contrast_scale, sharpness_scale   the factors' QSliders ("scale" = slider)
//   update_*_scale      a factor's entry confirmed with Return (moves the slider)
//   update_*_entry      a factor's value shown in its entry
//   _on_right_panel_configure    the content asked for another size (LayoutRequest)
//   _on_right_canvas_configure   the scroll area's viewport was resized
//   _bind/_unbind_right_panel_mousewheel, _on_right_panel_mousewheel
//                               the application-wide wheel filter while the pointer is
//                               over the panel, and one wheel event's delta

#include "engine/settings.h"
#include "run/run_message.h"
#include "ui/preview_window.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

class QGridLayout;
class QObject;
class QScrollArea;
class QScrollBar;
class QSlider;
class QWidget;

namespace ui {

class DesktopServices;
class LogPanel;
class RunController;
class ScrollPanel;
class SettingsPanel;
class SourceSelection;
class SummaryBar;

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

    // --- sources and output ---
    void browse_input();
    void browse_output();
    void open_output_folder();
    // Paths handed to the program (its arguments, the desktop's "open with"), shown as if
    // chosen.
    void open_paths(const QStringList& paths);
    // Files and folders dropped onto the window; refused with a message during a run.
    void handle_drop(const std::vector<std::filesystem::path>& dropped);
    // The summary bar's selection texts, and the preview's sources.
    void update_file_summary();

    // --- settings ---
    void apply_preset();
    void update_contrast_entry(double value);
    void update_sharpness_entry(double value);
    void update_contrast_scale();
    void update_sharpness_scale();
    engine::RunSettings current_settings() const;

    // --- the run ---
    void start_processing();
    void stop_processing();
    // The close request: asks first during a run.
    void on_closing();
    void process_queue();
    bool enhance_text_clarity(const std::filesystem::path& image_path,
                              const std::filesystem::path& output_path,
                              const engine::RunSettings& settings);
    bool wait_for_worker(std::chrono::milliseconds limit);
    void finish_worker();
    bool window_destroyed() const { return window_destroyed_; }

    // --- log and preview ---
    void log(const QString& message);
    void open_preview();
    // A result line's paths open that result beside its source.
    void open_result(const run::ResultPaths& result);
    // For tests: the rendering and the proxy size of the preview, before it is first opened.
    PreviewOptions& preview_options() { return preview_options_; }
    // Made on first use, owned by `root`; null before.
    PreviewWindow* preview_window() const { return preview_window_; }

    // --- the parameter panel, under its original names (see the list above) ---
    QScrollArea* right_canvas() const;
    QWidget* right_panel() const;
    QScrollBar* right_scrollbar() const;
    QSlider* contrast_scale() const;
    QSlider* sharpness_scale() const;
    void _on_right_panel_configure();
    void _on_right_canvas_configure(int width);
    void _bind_right_panel_mousewheel();
    void _unbind_right_panel_mousewheel();
    bool _on_right_panel_mousewheel(int delta);
    bool wheel_bound() const;

    // --- the sections ---
    SummaryBar& summary() { return *summary_; }
    SourceSelection& sources() { return *sources_; }
    LogPanel& log_panel() { return *log_; }
    ScrollPanel& scroll_panel() { return *panel_; }
    SettingsPanel& parameters() { return *settings_; }
    RunController& run() { return *run_; }

  private:
    void setup_styles();
    void create_widgets();
    void create_header(QWidget* outer, QGridLayout* outer_grid);
    void create_body(QWidget* outer, QGridLayout* outer_grid);
    void hook_close_request();
    void link_preview();
    void follow_settings();
    void accept_drops();
    void destroy_window();

    QWidget* root_;
    DesktopServices& desktop_;
    // Context of every connection and event hook of the window: destroyed first, so no
    // handler runs on a half-destroyed window.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<SummaryBar> summary_;
    std::unique_ptr<ScrollPanel> panel_;
    std::unique_ptr<SourceSelection> sources_;
    std::unique_ptr<LogPanel> log_;
    std::unique_ptr<SettingsPanel> settings_;
    std::unique_ptr<RunController> run_;
    PreviewWindow* preview_window_ = nullptr;
    PreviewOptions preview_options_;
    bool window_destroyed_ = false;
};

}  // namespace ui
