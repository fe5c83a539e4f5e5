/*
 * Builds the three sections of processing settings (scene preset, method with output style, and
 * fine tuning) and reads them back as one engine::RunSettings. The widgets themselves hold the
 * state: apply_preset writes a scene's two factors into the factor controls, and current_settings
 * collects whatever is shown at that moment. follow_method enables just the widgets that matter to
 * the chosen method. Other code learns of changes through on_settings_changed, which ties one
 * handler to the widgets of all three sections.
 */
#include "ui/settings_panel.h"

#include "run/presets.h"
#include "ui/factor_text.h"
#include "ui/grid_place.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <initializer_list>
#include <utility>

namespace ui {

namespace {

constexpr int choice_gap = 6;      // between one radio (or the drop-down) and the line above
constexpr int option_indent = 22;  // an option of a method sits under its radio's text

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A hint under a section: wraps within the panel's width instead of being cut off when
// the window is at its minimum size.
QLabel* hint_label(const QString& text, QWidget* parent, const QString& name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

SettingsPanel::SettingsPanel(QWidget* panel, QGridLayout* panel_grid, QObject* context,
                             std::function<void(const QString&)> log)
    : log_(std::move(log)) {
    build_preset_section(panel, panel_grid, context);
    build_method_section(panel, panel_grid);
    build_factor_section(panel, panel_grid, context);
    // Called by hand because the starting method was set before its signal was connected. It must
    // come last: it reaches into the preset, method and factor sections, and contrast_ and
    // sharpness_ are null until build_factor_section has run.
    follow_method();
}

void SettingsPanel::build_preset_section(QWidget* panel, QGridLayout* panel_grid,
                                         QObject* context) {
    const TitledSection section = make_section(QStringLiteral("推荐方案"), panel);
    section.grid->setColumnStretch(0, 1);

    preset_list_ = new QComboBox(section.box);
    preset_list_->setEditable(false);
    // The shown name is also the key that apply_preset looks up, so the items must be the table's
    // names unchanged.
    for (const run::ScenePreset& preset : run::preset_values) {
        preset_list_->addItem(from_utf8(preset.name));
    }
    preset_.bind(preset_list_);
    // Only selects the name. No signal is connected yet, so the factors are not touched until the
    // user picks a scene or presses the button.
    preset_.set(from_utf8(run::default_preset_name));
    apply_button_ = new QPushButton(QStringLiteral("应用推荐参数"), section.box);

    place(section.grid, new QLabel(QStringLiteral("处理场景"), section.box), 0, 0, Sticky::w);
    place(section.grid, preset_list_, 1, 0, Sticky::ew, Pad(0, choice_gap, 0, 0));
    place(section.grid, apply_button_, 2, 0, Sticky::w, Pad(0, control_gap, 0, 0));
    place(section.grid,
          hint_label(QStringLiteral("先选场景再处理，大多数情况下不需要手动细调。"), section.box,
                     QStringLiteral("scene_hint")),
          3, 0, Sticky::ew, Pad(0, control_gap, 0, 0));
    place(panel_grid, section.box, 0, 0, Sticky::ew);

    // activated: also when the name already shown is picked again.
    QObject::connect(preset_list_, &QComboBox::activated, context, [this](int) { apply_preset(); });
    QObject::connect(apply_button_, &QPushButton::clicked, context, [this] { apply_preset(); });
}

void SettingsPanel::build_method_section(QWidget* panel, QGridLayout* panel_grid) {
    const TitledSection section = make_section(QStringLiteral("处理方式"), panel);
    section.grid->setColumnStretch(0, 1);

    // Two groups, because radios under one parent would otherwise exclude each other, and choosing
    // a style would uncheck the method.
    method_.bind(new QButtonGroup(section.box));
    style_.bind(new QButtonGroup(section.box));
    // The label is what the user reads; the value is what the variable holds. The values must
    // match the names that engine::parse_method and engine::parse_color_mode accept, or
    // current_settings falls back to its defaults.
    const auto radio = [box = section.box](ChoiceVar& var, const char* label, const char* value) {
        auto* button = new QRadioButton(QString::fromUtf8(label), box);
        var.add(button, QString::fromUtf8(value));
        return button;
    };
    auto* separator = new QFrame(section.box);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    const Pad below(0, choice_gap, 0, 0);
    QGridLayout* grid = section.grid;
    place(grid, radio(method_, "自动选择", "auto"), 0, 0, Sticky::w);
    place(grid, radio(method_, "OpenCV（推荐）", "opencv"), 1, 0, Sticky::w, below);
    place(grid, radio(method_, "PIL", "pil"), 2, 0, Sticky::w, below);
    place(grid, radio(method_, "文档增强", "document"), 3, 0, Sticky::w, below);
    page_box_ = new QCheckBox(QStringLiteral("校正页面（裁切、拉正）"), section.box);
    page_box_->setChecked(true);
    place(grid, page_box_, 4, 0, Sticky::w, Pad(option_indent, choice_gap, 0, 0));
    place(grid, separator, 5, 0, Sticky::ew, Pad(0, section_gap, 0, section_gap));
    place(grid, new QLabel(QStringLiteral("输出风格"), section.box), 6, 0, Sticky::w);
    place(grid, radio(style_, "保留彩色", "color"), 7, 0, Sticky::w, below);
    place(grid, radio(style_, "转为黑白", "bw"), 8, 0, Sticky::w, below);
    // Set before the connection below is made: a toggle now would run follow_method while the
    // factor controls do not exist yet.
    method_.set(from_utf8(engine::method_name(run::default_method)));
    style_.set(from_utf8(engine::color_mode_name(run::default_color_mode)));
    place(panel_grid, section.box, 1, 0, Sticky::ew, Pad(0, section_gap, 0, 0));
    // One change of method toggles two radios, the old one off and the new one on, so
    // follow_method can run twice. It only derives enabled states from the current method, so
    // repeating it does no harm.
    QObject::connect(method_.group(), &QButtonGroup::buttonToggled, section.box,
                     [this] { follow_method(); });
}

void SettingsPanel::follow_method() {
    // The document route uses neither the factors nor a scene's factors; the page option
    // belongs to it alone.
    const bool document = method_.get() == from_utf8(engine::method_name(engine::Method::document));
    // With "document" chosen, the page box is enabled and the six widgets below are disabled; any
    // other method reverses both. Only the enabled state changes, so the values survive switching
    // away and back.
    page_box_->setEnabled(document);
    for (QWidget* unused : std::initializer_list<QWidget*>{
             contrast_->slider(), contrast_->entry(), sharpness_->slider(), sharpness_->entry(),
             preset_list_, apply_button_}) {
        unused->setEnabled(!document);
    }
}

void SettingsPanel::build_factor_section(QWidget* panel, QGridLayout* panel_grid,
                                         QObject* context) {
    const TitledSection section = make_section(QStringLiteral("高级微调"), panel);
    QGridLayout* grid = section.grid;
    grid->setColumnStretch(1, 1);

    // The limits come from the run code, and both controls take their range from it when they are
    // made. unique_ptr lets them be created here, once their parent box exists.
    contrast_ =
        std::make_unique<FactorControl>(section.box, run::contrast_min, run::contrast_max, context);
    sharpness_ = std::make_unique<FactorControl>(section.box, run::sharpness_min,
                                                 run::sharpness_max, context);

    const int slider_gap = control_gap;  // on both sides of a slider
    place(grid, new QLabel(QStringLiteral("对比度"), section.box), 0, 0, Sticky::w);
    place(grid, contrast_->slider(), 0, 1, Sticky::ew, Pad(slider_gap, 0, slider_gap, 0));
    place(grid, contrast_->entry(), 0, 2, Sticky::w);
    place(grid, new QLabel(QStringLiteral("锐度"), section.box), 1, 0, Sticky::w,
          Pad(0, section_gap, 0, 0));
    place(grid, sharpness_->slider(), 1, 1, Sticky::ew,
          Pad(slider_gap, section_gap, slider_gap, 0));
    place(grid, sharpness_->entry(), 1, 2, Sticky::w, Pad(0, section_gap, 0, 0));
    place(grid,
          hint_label(QStringLiteral("一般先用推荐方案；只有结果偏淡或偏糊时，再手动微调。"),
                     section.box, QStringLiteral("params_hint")),
          2, 0, Sticky::ew, Pad(0, section_gap, 0, 0), 1, 3);
    place(panel_grid, section.box, 2, 0, Sticky::ew, Pad(0, section_gap, 0, 0));
}

// Copies the chosen scene's contrast and sharpness into the factor controls and logs them. Method,
// style and page option stay as they are.
void SettingsPanel::apply_preset() {
    const run::ScenePreset* preset = run::find_preset(preset_.get().toStdString());
    if (preset == nullptr) {
        return;  // the read-only drop-down offers only names of the table
    }
    contrast_->set(preset->contrast);
    sharpness_->set(preset->sharpness);
    log_(
        QString::fromStdString(preset_log_line(preset->name, preset->contrast, preset->sharpness)));
}

engine::RunSettings SettingsPanel::current_settings() const {
    // The radios hold only their fixed values; none checked reads as the request's own
    // defaults (OpenCV route, colour).
    return engine::RunSettings{
        engine::parse_method(method_.get().toStdString()).value_or(engine::Method::auto_select),
        engine::parse_color_mode(style_.get().toStdString()).value_or(engine::ColorMode::color),
        contrast_->value(), sharpness_->value(),
        page_box_->isChecked() ? engine::PageGeometry::automatic : engine::PageGeometry::keep};
}

// The handler may run several times for one action, for instance twice when the method changes, so
// it should read the current settings afresh and bear repetition.
void SettingsPanel::on_settings_changed(QObject* context, const std::function<void()>& handler) {
    QObject::connect(method_.group(), &QButtonGroup::buttonToggled, context, handler);
    QObject::connect(style_.group(), &QButtonGroup::buttonToggled, context, handler);
    QObject::connect(page_box_, &QCheckBox::toggled, context, handler);
    for (FactorControl* factor : {contrast_.get(), sharpness_.get()}) {
        QObject::connect(factor->slider(), &QSlider::valueChanged, context, handler);
    }
    for (FactorControl* factor : {contrast_.get(), sharpness_.get()}) {
        // Return, not each keystroke, so a half-typed number does not reach the handler.
        QObject::connect(factor->entry(), &QLineEdit::returnPressed, context, handler);
    }
    // Qt calls slots in the order they were connected. apply_preset was connected in the
    // constructor, so the handler already sees the new factors.
    QObject::connect(apply_button_, &QPushButton::clicked, context, handler);
    QObject::connect(preset_list_, &QComboBox::activated, context, handler);
}

}  // namespace ui
