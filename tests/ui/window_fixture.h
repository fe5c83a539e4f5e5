#pragma once
// A window built on a fresh root, with a desktop double that answers every dialog and
// records every box, and helpers to read the window as a user sees it.

#include "ui/desktop_services.h"
#include "ui/log_panel.h"
#include "ui/run_controller.h"
#include "ui/settings_panel.h"
#include "ui/source_selection.h"
#include "ui/summary_bar.h"
#include "ui/text_enhancer_gui.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

class QLineEdit;
class QPushButton;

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

// A bound for waits on another thread that end much sooner.
inline constexpr std::chrono::seconds generous_wait{60};

// Holds a worker (of a run or of the preview) inside one step until the test opens it, so
// that every step is taken in a known order without any timing.
class Gate {
  public:
    void arrive_and_wait();
    // False when nothing arrived within `generous_wait`.
    bool wait_for_arrival();
    bool arrived();
    void open();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool arrived_ = false;
    bool open_ = false;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The log view's lines (the text after the last line break is not a line).
    QStringList log_lines() const;
    // Shows the window at the given size and lets every pending layout settle.
    void show_at(int width, int height);
    // The one push button of the window with that text, as a user finds it.
    QPushButton* button(const QString& text) const;
    // "input_entry", "output_entry": the entries of the two source sections.
    QLineEdit* entry(const QString& name) const;
    // Replaces an entry's text, as a user's typing does (no Return).
    void type_into(const QString& entry_name, const QString& text) const;

    ui::SourceSelection& sources() const { return gui->sources(); }
    ui::SettingsPanel& settings() const { return gui->parameters(); }
    ui::RunController& run() const { return gui->run(); }
    ui::SummaryBar& summary() const { return gui->summary(); }
    QPlainTextEdit* log_view() const { return gui->log_panel().view(); }

    FakeDesktop desktop;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<ui::TextEnhancerGUI> gui;
};

QString qs(const std::filesystem::path& path);

// An image file decoded as a run reads it: through the project's own file reading, so that
// Chinese paths work on every platform.
cv::Mat decode_file(const std::filesystem::path& path);

}  // namespace ui_test
