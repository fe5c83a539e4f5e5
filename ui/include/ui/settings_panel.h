#pragma once
// Sections "推荐方案", "处理方式" and "高级微调" of the parameter panel: the scene presets,
// the method and style choices (with the document route's page option), and the two
// enhancer factors. Together they are the settings a run started now takes. While the
// document route is chosen, the presets and factors, which it does not use, are disabled.

#include "engine/settings.h"
#include "ui/factor_control.h"
#include "ui/ui_vars.h"

#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QObject;
class QPushButton;
class QWidget;

namespace ui {

class SettingsPanel {
  public:
    // Builds the three sections in rows 0 to 2 of `panel_grid`, with the default preset
    // picked; its factors are shown by apply_preset. `log` takes the line of an applied
    // preset; handlers are connected within `context`.
    SettingsPanel(QWidget* panel, QGridLayout* panel_grid, QObject* context,
                  std::function<void(const QString&)> log);
    SettingsPanel(const SettingsPanel&) = delete;
    SettingsPanel& operator=(const SettingsPanel&) = delete;

    // The picked preset's factors, shown and logged.
    void apply_preset();
    // The settings the controls show now, as a run started now would take them.
    engine::RunSettings current_settings() const;
    // Calls `handler` after each change a user makes to a setting, after the control's own
    // handler (so the values read are the new ones).
    void on_settings_changed(QObject* context, const std::function<void()>& handler);

    // The texts of the choices, as the run's header line names them.
    QString method() const { return method_.get(); }
    QString style() const { return style_.get(); }
    QString preset() const { return preset_.get(); }
    QAbstractButton* method_button(const QString& value) const { return method_.button(value); }
    QAbstractButton* style_button(const QString& value) const { return style_.button(value); }
    QCheckBox* page_box() const { return page_box_; }
    QComboBox* preset_list() const { return preset_list_; }
    QPushButton* apply_button() const { return apply_button_; }
    FactorControl& contrast() { return *contrast_; }
    FactorControl& sharpness() { return *sharpness_; }

  private:
    void build_preset_section(QWidget* panel, QGridLayout* panel_grid, QObject* context);
    void build_method_section(QWidget* panel, QGridLayout* panel_grid);
    void build_factor_section(QWidget* panel, QGridLayout* panel_grid, QObject* context);
    // Enables the controls the chosen method uses.
    void follow_method();

    std::function<void(const QString&)> log_;
    TextVar preset_;
    QComboBox* preset_list_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    ChoiceVar method_;
    ChoiceVar style_;
    QCheckBox* page_box_ = nullptr;
    std::unique_ptr<FactorControl> contrast_;
    std::unique_ptr<FactorControl> sharpness_;
};

}  // namespace ui
