#pragma once
// One enhancer factor as the window shows it: a slider over the factor's range and an entry
// with the value in one decimal. The value is held apart at full precision: a drag gives
// any value of the range, and a value typed and confirmed with Return is taken as typed
// (clamped into the range), while a text that is no number gives way to the value held.

#include "ui/ui_vars.h"

#include <QString>

class QLineEdit;
class QObject;
class QSlider;
class QWidget;

namespace ui {

class FactorControl {
  public:
    // Creates the slider, then the entry, in `section` (the caller places them).
    FactorControl(QWidget* section, double minimum, double maximum, QObject* context);

    double value() const { return value_.get(); }
    QString entry_text() const { return entry_text_.get(); }
    // Holds `value` and shows it on both.
    void set(double value);
    // Shows `value` in the entry in one decimal.
    void show_in_entry(double value);
    // The entry's text confirmed: a number is clamped and held, anything else reverts.
    void apply_entry();

    QSlider* slider() const { return slider_; }
    QLineEdit* entry() const { return entry_; }

  private:
    double minimum_;
    double maximum_;
    RealVar value_;
    TextVar entry_text_;
    QSlider* slider_ = nullptr;
    QLineEdit* entry_ = nullptr;
};

}  // namespace ui
