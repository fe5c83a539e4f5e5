// The façade's actions: each one handed to its section, or carried between sections.

#include "ui/text_enhancer_gui.h"

#include "ui/desktop_services.h"
#include "ui/log_panel.h"
#include "ui/path_bridge.h"
#include "ui/run_controller.h"
#include "ui/settings_panel.h"
#include "ui/source_selection.h"
#include "ui/summary_bar.h"
#include "window/scroll_panel.h"

#include <QPushButton>
#include <QScrollArea>

namespace ui {

void TextEnhancerGUI::browse_input() {
    sources_->browse_input();
}

void TextEnhancerGUI::browse_output() {
    sources_->browse_output();
}

void TextEnhancerGUI::open_output_folder() {
    sources_->open_output_folder();
}

void TextEnhancerGUI::open_paths(const QStringList& paths) {
    sources_->open_paths(paths);
}

// Carries the selection from the sources to the summary bar, the preview button and an open
// preview. It reads everything afresh, so it can be called repeatedly, and must be called after a
// change to the selection or the output text for the three to agree.
void TextEnhancerGUI::update_file_summary() {
    const std::vector<std::filesystem::path>& files = sources_->files();
    // Trimmed here, so an output field holding only blanks reaches the summary as empty text.
    summary_->show_selection(files.size(), sources_->folder_mode(),
                             sources_->output_text().trimmed());
    // The preview offers what is selected now.
    run_->preview_button()->setEnabled(!files.empty());
    // The preview window may not exist; when it does, it also receives an empty list.
    if (preview_window_ != nullptr) {
        preview_window_->set_sources(files);
    }
}

void TextEnhancerGUI::apply_preset() {
    settings_->apply_preset();
}

void TextEnhancerGUI::update_contrast_entry(double value) {
    settings_->contrast().show_in_entry(value);
}

void TextEnhancerGUI::update_sharpness_entry(double value) {
    settings_->sharpness().show_in_entry(value);
}

void TextEnhancerGUI::update_contrast_scale() {
    settings_->contrast().apply_entry();
}

void TextEnhancerGUI::update_sharpness_scale() {
    settings_->sharpness().apply_entry();
}

engine::RunSettings TextEnhancerGUI::current_settings() const {
    return settings_->current_settings();
}

// Checks the sources, settles the output directory, switches to the running state, writes the
// opening log lines and starts the worker last, so the log is cleared and headed before the worker
// begins.
void TextEnhancerGUI::start_processing() {
    // Without sources nothing changes but the error box.
    if (sources_->files().empty()) {
        desktop_.error(root_, QStringLiteral("错误"), QStringLiteral("请先选择输入图片或目录"));
        return;
    }
    // Settled once and kept: the log line and the worker use the same path. The summary is
    // refreshed further down, so a change that settling makes to the output text is shown too.
    const std::filesystem::path output_dir = sources_->settle_output_dir();
    run_->enter_running();
    // The list is known to be non-empty here, so this call leaves the preview button enabled
    // whatever enter_running did to it.
    update_file_summary();
    // Must come before the first log call below, or the new run's heading would be wiped with the
    // old text.
    log_->clear();
    log(QStringLiteral("开始处理 %1 个文件").arg(sources_->files().size()));
    log(QStringLiteral("输出目录: ") + to_qstring(output_dir));
    // The three texts go into one arg call, which fills the places in a single pass; with chained
    // calls, a "%2" inside an earlier text would be taken for a place.
    log(QStringLiteral("处理方式: %1 | 输出风格: %2 | 场景: %3")
            .arg(settings_->method(), settings_->style(), settings_->preset()));
    const run::OcrOutput ocr = sources_->output_format().output();
    if (ocr.kind != run::OutputKind::same) {
        log(QStringLiteral("输出格式: ") + sources_->output_format().label());
    }
    // The worker gets copies: changes made during the run count from the next one.
    run_->start_worker(run::RunInputs{sources_->files(), output_dir, current_settings(), {}, ocr});
}

void TextEnhancerGUI::stop_processing() {
    run_->stop();
}

// The close hook has already ignored the close event, so when agree_to_close returns false nothing
// more is needed to keep the window open.
void TextEnhancerGUI::on_closing() {
    if (run_->agree_to_close()) {
        destroy_window();
    }
}

void TextEnhancerGUI::process_queue() {
    run_->process_queue();
}

bool TextEnhancerGUI::enhance_text_clarity(const std::filesystem::path& image_path,
                                           const std::filesystem::path& output_path,
                                           const engine::RunSettings& settings) {
    return run_->enhance_text_clarity(image_path, output_path, settings);
}

bool TextEnhancerGUI::wait_for_worker(std::chrono::milliseconds limit) {
    return run_->wait_for_worker(limit);
}

void TextEnhancerGUI::finish_worker() {
    run_->finish_worker();
}

void TextEnhancerGUI::log(const QString& message) {
    log_->append(message);
}

QScrollArea* TextEnhancerGUI::right_canvas() const {
    return panel_->scroll_area();
}

QWidget* TextEnhancerGUI::right_panel() const {
    return panel_->content();
}

QScrollBar* TextEnhancerGUI::right_scrollbar() const {
    return panel_->scroll_bar();
}

QSlider* TextEnhancerGUI::contrast_scale() const {
    return settings_->contrast().slider();
}

QSlider* TextEnhancerGUI::sharpness_scale() const {
    return settings_->sharpness().slider();
}

void TextEnhancerGUI::_on_right_panel_configure() {
    panel_->fit_content();
}

void TextEnhancerGUI::_on_right_canvas_configure(int width) {
    panel_->follow_view_width(width);
}

void TextEnhancerGUI::_bind_right_panel_mousewheel() {
    panel_->bind_wheel();
}

void TextEnhancerGUI::_unbind_right_panel_mousewheel() {
    panel_->unbind_wheel();
}

// Returns true for every delta, so the result does not tell whether the view moved.
bool TextEnhancerGUI::_on_right_panel_mousewheel(int delta) {
    panel_->scroll_by_wheel(delta);
    return true;
}

bool TextEnhancerGUI::wheel_bound() const {
    return panel_->wheel_bound();
}

}  // namespace ui
