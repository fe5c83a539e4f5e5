// "预览效果": the preview window opened from the action section, kept up to date with the
// settings' controls while they change, and results opened from their log lines (from the
// paths the run sent with the line, not from its text).

#include "ui/log_panel.h"
#include "ui/run_controller.h"
#include "ui/settings_panel.h"
#include "ui/source_selection.h"
#include "ui/text_enhancer_gui.h"

namespace ui {

void TextEnhancerGUI::link_preview() {
    settings_->on_settings_changed(context_.get(), [this] { follow_settings(); });
    log_->on_result_double_clicked([this](const run::ResultPaths& result) { open_result(result); });
}

void TextEnhancerGUI::follow_settings() {
    if (preview_window_ != nullptr && preview_window_->isVisible()) {
        preview_window_->set_settings(current_settings());
    }
}

void TextEnhancerGUI::open_preview() {
    if (sources_->files().empty()) {
        return;
    }
    if (preview_window_ == nullptr) {
        preview_window_ = new PreviewWindow(preview_options_, root_);
    }
    preview_window_->set_sources(sources_->files());
    preview_window_->set_settings(current_settings());
    preview_window_->present();
}

void TextEnhancerGUI::open_result(const run::ResultPaths& result) {
    if (preview_window_ == nullptr) {
        preview_window_ = new PreviewWindow(preview_options_, root_);
        preview_window_->set_sources(sources_->files());
    }
    preview_window_->set_settings(current_settings());
    preview_window_->show_result(result.result, result.source);
    preview_window_->present();
}

}  // namespace ui
