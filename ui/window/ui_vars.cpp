/*
 * Puts widgets behind plain get and set calls. TextVar and ChoiceVar keep no copy: the bound
 * label, entry, combo box or checked button is itself the value, so a user's change is seen by the
 * next get. RealVar does store its number and passes it to a callback if it has one. Bind or add
 * widgets first; until then reads of the first two give an empty string and their writes are
 * dropped.
 */
#include "ui/ui_vars.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace ui {

void TextVar::bind(QLabel* label) {
    label_ = label;
}
void TextVar::bind(QLineEdit* entry) {
    entry_ = entry;
}
void TextVar::bind(QComboBox* combo) {
    combo_ = combo;
}

QString TextVar::get() const {
    if (label_ != nullptr) {
        return label_->text();
    }
    if (entry_ != nullptr) {
        return entry_->text();
    }
    if (combo_ != nullptr) {
        return combo_->currentText();
    }
    return {};
}

void TextVar::set(const QString& text) {
    if (label_ != nullptr) {
        label_->setText(text);
    } else if (entry_ != nullptr) {
        entry_->setText(text);
    } else if (combo_ != nullptr) {
        // A text that is not among the entries is ignored, and the current choice stays.
        const int index = combo_->findText(text);
        if (index >= 0) {
            combo_->setCurrentIndex(index);
        }
    }
}

void ChoiceVar::add(QAbstractButton* button, const QString& value) {
    group_->addButton(button);
    buttons_.emplace_back(button, value);
}

QString ChoiceVar::get() const {
    for (const auto& [button, value] : buttons_) {
        if (button->isChecked()) {
            return value;
        }
    }
    return {};
}

void ChoiceVar::set(const QString& value) {
    if (QAbstractButton* b = button(value)) {
        b->setChecked(true);
    }
}

QAbstractButton* ChoiceVar::button(const QString& value) const {
    for (const auto& [button, button_value] : buttons_) {
        if (button_value == value) {
            return button;
        }
    }
    return nullptr;
}

void RealVar::set(double value) {
    value_ = value;
    if (show_) {
        show_(value);
    }
}

}  // namespace ui
