// Sections "推荐方案", "处理方式" and "高级微调" of the parameter panel: the scene presets,
// the method and style choices, and the two factor sliders with their entries.

#include "run/factor_text.h"
#include "ui/factor_text.h"
#include "ui/grid_place.h"
#include "ui/text_enhancer_gui.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>

namespace ui {

namespace {

// Stacks three group boxes in rows 0 to 2 of the panel's grid and links their widgets to the
// window's values. A factor is held twice: a RealVar keeps the full-precision number and drives
// the slider, and a TextVar shows that number with one decimal in the entry. A preset, a slider
// move and Return in an entry each have to bring both up to date, since neither follows the other
// by itself. Writes to a slider from code are silent, which keeps these paths from triggering one
// another.
constexpr int entry_characters = 7;

// Passes the length along with the pointer, because a string_view need not end in a null
// character.
QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A slider with no step of its own: a fine integer scale over the real range. Code sets
// its position without running the handler of a user's move.
QSlider* make_factor_slider(QWidget* parent, RealVar& var, double minimum, double maximum) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, scale_steps);
    // An arrow key moves a hundredth of the range and a page step a tenth. Both are integer
    // divisions, so scale_steps has to stay at 100 or more for the arrow keys to move anything.
    slider->setSingleStep(scale_steps / 100);
    slider->setPageStep(scale_steps / 10);
    // The lambda keeps the bare slider pointer, so `var` must not be set once the slider is gone.
    // Binding shows nothing yet: the slider stays at 0 until the first set().
    var.bind([slider, minimum, maximum](double value) {
        // Without the blocker, setValue would emit valueChanged, and the handler would replace the
        // exact value just set by one recomputed from the rounded integer position.
        const QSignalBlocker blocker(slider);
        slider->setValue(scale_position(value, minimum, maximum));
    });
    return slider;
}

QLineEdit* make_factor_entry(QWidget* parent, TextVar& entry_var) {
    auto* entry = new QLineEdit(parent);
    // Measured in the entry's own font: with zeros 8 pixels wide, 7 * 8 + 16 gives 72 pixels. This
    // fixes only the width; longer text can still be typed and scrolls inside the entry.
    const int text_width =
        entry->fontMetrics().horizontalAdvance(QString(entry_characters, QLatin1Char('0')));
    entry->setFixedWidth(text_width + 16);  // the style's padding and frame
    entry_var.bind(entry);
    return entry;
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

void TextEnhancerGUI::build_preset_section(QWidget* panel, QGridLayout* panel_grid) {
    auto* section = new QGroupBox(QStringLiteral("推荐方案"), panel);
    QGridLayout* grid = make_grid(section, 12);
    grid->setColumnStretch(0, 1);

    auto* presets = new QComboBox(section);
    presets->setEditable(false);
    for (const run::ScenePreset& preset : preset_values) {
        presets->addItem(from_utf8(preset.name));
    }
    scene_preset.bind(presets);
    // Only selects the name: set() emits no signal, so no preset is applied here. The starting
    // factors come from build_params_section.
    scene_preset.set(from_utf8(run::default_preset_name));
    apply_preset_button = new QPushButton(QStringLiteral("应用推荐参数"), section);

    place(grid, new QLabel(QStringLiteral("处理场景"), section), 0, 0, Sticky::w);
    place(grid, presets, 1, 0, Sticky::ew, Pad(0, 6, 0, 0));
    place(grid, apply_preset_button, 2, 0, Sticky::w, Pad(0, 8, 0, 0));
    place(grid,
          hint_label(QStringLiteral("先选场景再处理，大多数情况下不需要手动细调。"), section,
                     QStringLiteral("scene_hint")),
          3, 0, Sticky::ew, Pad(0, 8, 0, 0));
    place(panel_grid, section, 0, 0, Sticky::ew);

    // activated: also when the name already shown is picked again.
    QObject::connect(presets, &QComboBox::activated, context_.get(),
                     [this](int) { apply_preset(); });
    // Lets the user return to the preset's factors after manual tuning without opening the list.
    QObject::connect(apply_preset_button, &QPushButton::clicked, context_.get(),
                     [this] { apply_preset(); });
}

void TextEnhancerGUI::build_method_section(QWidget* panel, QGridLayout* panel_grid) {
    auto* section = new QGroupBox(QStringLiteral("处理方式"), panel);
    QGridLayout* grid = make_grid(section, 12);
    grid->setColumnStretch(0, 1);

    // Radio buttons with the same parent exclude one another by default, so each choice needs its
    // own group; otherwise picking an output style would uncheck the method. The groups are bound
    // before radio() adds buttons to them.
    processing_method.bind(new QButtonGroup(section));
    color_mode.bind(new QButtonGroup(section));
    // The label is only what the user sees; `value` is what the variable's get() returns and what
    // set() looks for.
    const auto radio = [section](ChoiceVar& var, const char* label, const char* value) {
        auto* button = new QRadioButton(QString::fromUtf8(label), section);
        var.add(button, QString::fromUtf8(value));
        return button;
    };
    auto* separator = new QFrame(section);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    place(grid, radio(processing_method, "自动选择", "auto"), 0, 0, Sticky::w);
    place(grid, radio(processing_method, "OpenCV（推荐）", "opencv"), 1, 0, Sticky::w,
          Pad(0, 6, 0, 0));
    place(grid, radio(processing_method, "PIL", "pil"), 2, 0, Sticky::w, Pad(0, 6, 0, 0));
    place(grid, radio(processing_method, "文档增强", "document"), 3, 0, Sticky::w,
          Pad(0, 6, 0, 0));
    place(grid, separator, 4, 0, Sticky::ew, Pad(0, 10, 0, 10));
    place(grid, new QLabel(QStringLiteral("输出风格"), section), 5, 0, Sticky::w);
    place(grid, radio(color_mode, "保留彩色", "color"), 6, 0, Sticky::w, Pad(0, 6, 0, 0));
    place(grid, radio(color_mode, "转为黑白", "bw"), 7, 0, Sticky::w, Pad(0, 6, 0, 0));
    // Set after the buttons exist, with strings that must match values given to radio() above.
    processing_method.set(QStringLiteral("pil"));
    color_mode.set(QStringLiteral("bw"));
    place(panel_grid, section, 1, 0, Sticky::ew, Pad(0, 10, 0, 0));
}

void TextEnhancerGUI::build_params_section(QWidget* panel, QGridLayout* panel_grid) {
    auto* section = new QGroupBox(QStringLiteral("高级微调"), panel);
    QGridLayout* grid = make_grid(section, 12);
    // The slider column takes all spare width; the labels and the fixed-width entries keep theirs.
    grid->setColumnStretch(1, 1);

    contrast_scale =
        make_factor_slider(section, contrast_var, run::contrast_min, run::contrast_max);
    contrast_entry = make_factor_entry(section, contrast_entry_var);
    sharpness_scale =
        make_factor_slider(section, sharpness_var, run::sharpness_min, run::sharpness_max);
    sharpness_entry = make_factor_entry(section, sharpness_entry_var);
    // Setting the number moves only the slider, so the entry's text is written separately and the
    // two literals must agree.
    contrast_var.set(2.0);
    contrast_entry_var.set(QStringLiteral("2.0"));
    sharpness_var.set(3.0);
    sharpness_entry_var.set(QStringLiteral("3.0"));

    place(grid, new QLabel(QStringLiteral("对比度"), section), 0, 0, Sticky::w);
    place(grid, contrast_scale, 0, 1, Sticky::ew, Pad(8, 0, 8, 0));
    place(grid, contrast_entry, 0, 2, Sticky::w);
    place(grid, new QLabel(QStringLiteral("锐度"), section), 1, 0, Sticky::w, Pad(0, 10, 0, 0));
    place(grid, sharpness_scale, 1, 1, Sticky::ew, Pad(8, 10, 8, 0));
    place(grid, sharpness_entry, 1, 2, Sticky::w, Pad(0, 10, 0, 0));
    place(grid,
          hint_label(QStringLiteral("一般先用推荐方案；只有结果偏淡或偏糊时，再手动微调。"),
                     section, QStringLiteral("params_hint")),
          2, 0, Sticky::ew, Pad(0, 10, 0, 0), 1, 3);
    place(panel_grid, section, 2, 0, Sticky::ew, Pad(0, 10, 0, 0));

    // A user's move of a slider (drag, click, keys) holds the new real value at full
    // precision and shows it in the entry.
    QObject::connect(contrast_scale, &QSlider::valueChanged, context_.get(), [this](int position) {
        const double value = scale_value(position, run::contrast_min, run::contrast_max);
        // hold() rather than set(): the slider already stands where the user put it, and set()
        // would write its position again in the middle of a drag.
        contrast_var.hold(value);
        update_contrast_entry(value);
    });
    QObject::connect(sharpness_scale, &QSlider::valueChanged, context_.get(), [this](int position) {
        const double value = scale_value(position, run::sharpness_min, run::sharpness_max);
        sharpness_var.hold(value);
        update_sharpness_entry(value);
    });
    // The typed text is taken over on Return; until then contrast_var keeps its earlier value.
    QObject::connect(contrast_entry, &QLineEdit::returnPressed, context_.get(),
                     [this] { update_contrast_scale(); });
    QObject::connect(sharpness_entry, &QLineEdit::returnPressed, context_.get(),
                     [this] { update_sharpness_scale(); });
}

// Copies the chosen preset's two factors into sliders and entries; the processing method and
// output style stay as they are.
void TextEnhancerGUI::apply_preset() {
    const run::ScenePreset* preset = run::find_preset(scene_preset.get().toStdString());
    if (preset == nullptr) {
        return;  // the read-only drop-down offers only names of the table
    }
    contrast_var.set(preset->contrast);
    contrast_entry_var.set(QString::fromStdString(run::one_decimal(preset->contrast)));
    sharpness_var.set(preset->sharpness);
    sharpness_entry_var.set(QString::fromStdString(run::one_decimal(preset->sharpness)));
    // While log_text is null the factors are still applied and just the log line is left out.
    if (log_text != nullptr) {
        log(QString::fromStdString(
            preset_log_line(preset->name, preset->contrast, preset->sharpness)));
    }
}

// Changes the text alone; the caller is responsible for contrast_var, as the slider's handler is
// with hold().
void TextEnhancerGUI::update_contrast_entry(double value) {
    update_factor_entry(contrast_entry_var, value);
}

void TextEnhancerGUI::update_sharpness_entry(double value) {
    update_factor_entry(sharpness_entry_var, value);
}

void TextEnhancerGUI::update_contrast_scale() {
    update_factor_scale(contrast_var, contrast_entry_var, run::contrast_min, run::contrast_max);
}

void TextEnhancerGUI::update_sharpness_scale() {
    update_factor_scale(sharpness_var, sharpness_entry_var, run::sharpness_min, run::sharpness_max);
}

void TextEnhancerGUI::update_factor_entry(TextVar& entry_var, double value) {
    entry_var.set(QString::fromStdString(run::one_decimal(value)));
}

// Reads the entry, then always rewrites it, so it ends up showing a number. With 2.0 held, typing
// "abc" brings back "2.0" and leaves the slider alone.
void TextEnhancerGUI::update_factor_scale(RealVar& var, TextVar& entry_var, double minimum,
                                          double maximum) {
    // Blanks around the number are ignored, Unicode ones too.
    const std::optional<double> typed = run::parse_factor(entry_var.get().trimmed().toStdString());
    if (!typed) {
        update_factor_entry(entry_var, var.get());  // no number: the slider's value again
        return;
    }
    // The limited value, not the typed one, goes to both slider and entry, so an out-of-range
    // number is visibly corrected.
    const double value = clamp_factor(*typed, minimum, maximum);
    var.set(value);
    update_factor_entry(entry_var, value);
}

}  // namespace ui
