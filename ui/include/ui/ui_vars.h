#pragma once
// The window's values bound to widgets: writing one changes its widget at once, reading
// one gives what the widget shows now (for an entry, also what the user typed there).

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;

namespace ui {

// A text shown by one label, entry or read-only drop-down.
class TextVar {
  public:
    void bind(QLabel* label);
    void bind(QLineEdit* entry);
    void bind(QComboBox* combo);  // set() picks the entry of that text without any signal
    QString get() const;
    void set(const QString& text);

  private:
    QLabel* label_ = nullptr;
    QLineEdit* entry_ = nullptr;
    QComboBox* combo_ = nullptr;
};

// One of several fixed values, each shown by its own radio button of one exclusive group.
class ChoiceVar {
  public:
    void bind(QButtonGroup* group) { group_ = group; }
    void add(QAbstractButton* button, const QString& value);
    QString get() const;  // "" while no button is checked
    void set(const QString& value);
    QAbstractButton* button(const QString& value) const;
    QButtonGroup* group() const { return group_; }

  private:
    QButtonGroup* group_ = nullptr;
    std::vector<std::pair<QAbstractButton*, QString>> buttons_;
};

// A real value at full precision, shown by a widget through `show`.
class RealVar {
  public:
    void bind(std::function<void(double)> show) { show_ = std::move(show); }
    double get() const { return value_; }
    // Holds the value and shows it.
    void set(double value);
    // Holds a value that the widget itself already shows (the user moved it).
    void hold(double value) { value_ = value; }

  private:
    double value_ = 0.0;
    std::function<void(double)> show_;
};

}  // namespace ui
