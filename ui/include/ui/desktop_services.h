#pragma once
// Everything of the desktop that the window asks for and waits on: file and folder
// dialogs, message boxes, and the shell's open action on a folder. The window reaches
// them only through this interface, so tests answer them without any modal window.

#include <QString>
#include <QStringList>

#include <filesystem>

class QWidget;

namespace ui {

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    // One existing file, or "" when cancelled. `filter` is a Qt name filter.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filter) = 0;
    // Several existing files in the dialog's order, or none when cancelled.
    virtual QStringList open_files(QWidget* parent, const QString& title,
                                   const QString& filter) = 0;
    // A folder, or "" when cancelled.
    virtual QString open_folder(QWidget* parent, const QString& title) = 0;

    // Modal boxes: they return when the user has closed them.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;

    // Shows the folder in the desktop's file browser; on failure false and `error` says why.
    virtual bool open_folder_in_shell(const std::filesystem::path& folder, QString& error) = 0;
};

// The real desktop: Qt's dialogs and message boxes, and QDesktopServices for the folder.
class QtDesktopServices final : public DesktopServices {
  public:
    QString open_file(QWidget* parent, const QString& title, const QString& filter) override;
    QStringList open_files(QWidget* parent, const QString& title, const QString& filter) override;
    QString open_folder(QWidget* parent, const QString& title) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    bool open_folder_in_shell(const std::filesystem::path& folder, QString& error) override;
};

}  // namespace ui
