#include "ui/factor_control.h"

#include "run/factor_text.h"
#include "ui/factor_text.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <optional>

namespace ui {

namespace {

constexpr int entry_characters = 7;
constexpr int entry_chrome = 16;  // the style's padding and frame around the text

}  // namespace

FactorControl::FactorControl(QWidget* section, double minimum, double maximum, QObject* context)
    : minimum_(minimum), maximum_(maximum) {
    slider_ = new QSlider(Qt::Horizontal, section);
    slider_->setRange(0, scale_steps);
    slider_->setSingleStep(scale_steps / 100);
    slider_->setPageStep(scale_steps / 10);
    // Code moves the slider without running the handler of a user's move.
    value_.bind([slider = slider_, minimum, maximum](double value) {
        const QSignalBlocker blocker(slider);
        slider->setValue(scale_position(value, minimum, maximum));
    });

    entry_ = new QLineEdit(section);
    const int text_width =
        entry_->fontMetrics().horizontalAdvance(QString(entry_characters, QLatin1Char('0')));
    entry_->setFixedWidth(text_width + entry_chrome);
    entry_text_.bind(entry_);

    // A user's move of the slider (drag, click, keys) holds the new real value at full
    // precision and shows it in the entry.
    QObject::connect(slider_, &QSlider::valueChanged, context, [this](int position) {
        const double value = scale_value(position, minimum_, maximum_);
        value_.hold(value);
        show_in_entry(value);
    });
    QObject::connect(entry_, &QLineEdit::returnPressed, context, [this] { apply_entry(); });
}

void FactorControl::set(double value) {
    value_.set(value);
    show_in_entry(value);
}

void FactorControl::show_in_entry(double value) {
    entry_text_.set(QString::fromStdString(run::one_decimal(value)));
}

void FactorControl::apply_entry() {
    // Blanks around the number are ignored, Unicode ones too.
    const std::optional<double> typed =
        run::parse_factor(entry_text_.get().trimmed().toStdString());
    if (!typed) {
        show_in_entry(value_.get());
        return;
    }
    set(clamp_factor(*typed, minimum_, maximum_));
}

}  // namespace ui
