// "预览效果": the preview window opened from the action section, kept up to date with the
// settings' controls while they change, and results opened from their log lines.

#include "ui/grid_place.h"
#include "ui/path_bridge.h"
#include "ui/text_enhancer_gui.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextBlock>

namespace ui {

namespace {

const QString result_prefix = QStringLiteral("✓ 处理完成: ");

}  // namespace

void TextEnhancerGUI::link_preview() {
    // Every control that changes a setting; each of these handlers runs after the
    // control's own, so the values read are already the new ones.
    QObject* context = context_.get();
    const auto follow = [this] { follow_settings(); };
    QObject::connect(processing_method.group(), &QButtonGroup::buttonToggled, context, follow);
    QObject::connect(color_mode.group(), &QButtonGroup::buttonToggled, context, follow);
    QObject::connect(contrast_scale, &QSlider::valueChanged, context, follow);
    QObject::connect(sharpness_scale, &QSlider::valueChanged, context, follow);
    QObject::connect(contrast_entry, &QLineEdit::returnPressed, context, follow);
    QObject::connect(sharpness_entry, &QLineEdit::returnPressed, context, follow);
    QObject::connect(apply_preset_button, &QPushButton::clicked, context, follow);
    for (auto* presets : right_panel->findChildren<QComboBox*>()) {
        QObject::connect(presets, &QComboBox::activated, context, follow);
    }

    // A double-click on a result line opens it; the click still selects as usual.
    auto* result_hook = new EventHook(context, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            open_result_line(log_text->cursorForPosition(at).block().text());
        }
        return false;
    });
    log_text->viewport()->installEventFilter(result_hook);
    log_text->setTabChangesFocus(true);
}

void TextEnhancerGUI::follow_settings() {
    if (preview_window != nullptr && preview_window->isVisible()) {
        preview_window->set_settings(current_settings());
    }
}

void TextEnhancerGUI::open_preview() {
    if (input_files.empty()) {
        return;
    }
    if (preview_window == nullptr) {
        preview_window = new PreviewWindow(preview_options, root);
    }
    preview_window->set_sources(input_files);
    preview_window->set_settings(current_settings());
    preview_window->present();
}

bool TextEnhancerGUI::open_result_line(const QString& line) {
    if (!line.startsWith(result_prefix)) {
        return false;
    }
    const std::filesystem::path result = to_path(line.mid(result_prefix.size()));
    if (preview_window == nullptr) {
        preview_window = new PreviewWindow(preview_options, root);
        preview_window->set_sources(input_files);
    }
    preview_window->set_settings(current_settings());
    preview_window->show_result(result, result_sources.source_of(result).value_or(result));
    preview_window->present();
    return true;
}

}  // namespace ui
