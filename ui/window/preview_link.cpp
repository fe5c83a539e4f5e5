// "预览效果": the preview window opened from the action section, kept up to date with the
// settings' controls while they change, and results opened from their log lines.

#include "ui/log_panel.h"
#include "ui/path_bridge.h"
#include "ui/run_controller.h"
#include "ui/settings_panel.h"
#include "ui/source_selection.h"
#include "ui/text_enhancer_gui.h"

namespace ui {

namespace {

const QString result_prefix = QStringLiteral("✓ 处理完成: ");

}  // namespace

void TextEnhancerGUI::link_preview() {
    settings_->on_settings_changed(context_.get(), [this] { follow_settings(); });
    log_->on_line_double_clicked([this](const QString& line) { open_result_line(line); });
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

bool TextEnhancerGUI::open_result_line(const QString& line) {
    if (!line.startsWith(result_prefix)) {
        return false;
    }
    const std::filesystem::path result = to_path(line.mid(result_prefix.size()));
    if (preview_window_ == nullptr) {
        preview_window_ = new PreviewWindow(preview_options_, root_);
        preview_window_->set_sources(sources_->files());
    }
    preview_window_->set_settings(current_settings());
    preview_window_->show_result(result, run_->result_sources().source_of(result).value_or(result));
    preview_window_->present();
    return true;
}

}  // namespace ui
