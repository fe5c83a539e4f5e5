#pragma once
// A window built on a fresh root, with a desktop double that answers every dialog and
// records every box, and helpers to read the window as a user sees it.

#include "ui/desktop_services.h"
#include "ui/text_enhancer_gui.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace ui_test {

struct Box {
    QString kind;  // "information", "error" or "question"
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
};

struct Dialog {
    QString kind;  // "file", "files" or "folder"
    QString title;
    QString filter;
};

class FakeDesktop : public ui::DesktopServices {
  public:
    // Answers of the next dialogs ("" / empty: cancelled).
    QString file_answer;
    QStringList files_answer;
    QString folder_answer;
    bool yes_answer = false;
    bool shell_succeeds = true;
    QString shell_error;

    // What was asked and shown.
    std::vector<Dialog> dialogs;
    std::vector<Box> boxes;
    std::vector<std::filesystem::path> opened_folders;

    // Runs while a box is open, before it is answered: the window as the user sees it then.
    std::function<void(const Box&)> while_box_open;

    QString open_file(QWidget*, const QString& title, const QString& filter) override;
    QStringList open_files(QWidget*, const QString& title, const QString& filter) override;
    QString open_folder(QWidget*, const QString& title) override;
    void information(QWidget*, const QString& title, const QString& text) override;
    void error(QWidget*, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override;
    bool open_folder_in_shell(const std::filesystem::path& folder, QString& error) override;

  private:
    void show(Box box);
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The log view's lines (the text after the last line break is not a line).
    QStringList log_lines() const;
    // Shows the window at the given size and lets every pending layout settle.
    void show_at(int width, int height);

    FakeDesktop desktop;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<ui::TextEnhancerGUI> gui;
};

QString qs(const std::filesystem::path& path);

}  // namespace ui_test
