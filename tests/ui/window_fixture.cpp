#include "window_fixture.h"

#include "ui/path_bridge.h"

#include <QApplication>
#include <QPlainTextEdit>

namespace ui_test {

QString FakeDesktop::open_file(QWidget*, const QString& title, const QString& filter) {
    dialogs.push_back({QStringLiteral("file"), title, filter});
    return file_answer;
}

QStringList FakeDesktop::open_files(QWidget*, const QString& title, const QString& filter) {
    dialogs.push_back({QStringLiteral("files"), title, filter});
    return files_answer;
}

QString FakeDesktop::open_folder(QWidget*, const QString& title) {
    dialogs.push_back({QStringLiteral("folder"), title, QString()});
    return folder_answer;
}

void FakeDesktop::information(QWidget*, const QString& title, const QString& text) {
    show({QStringLiteral("information"), title, text});
}

void FakeDesktop::error(QWidget*, const QString& title, const QString& text) {
    show({QStringLiteral("error"), title, text});
}

bool FakeDesktop::ask_yes_no(QWidget*, const QString& title, const QString& text) {
    show({QStringLiteral("question"), title, text});
    return yes_answer;
}

bool FakeDesktop::open_folder_in_shell(const std::filesystem::path& folder, QString& error) {
    opened_folders.push_back(folder);
    error = shell_error;
    return shell_succeeds;
}

void FakeDesktop::show(Box box) {
    boxes.push_back(box);
    if (while_box_open) {
        while_box_open(box);
    }
}

void WindowTest::SetUp() {
    root = std::make_unique<QWidget>();
    gui = std::make_unique<ui::TextEnhancerGUI>(root.get(), desktop);
}

void WindowTest::TearDown() {
    gui.reset();
    root.reset();
}

QStringList WindowTest::log_lines() const {
    QStringList lines = gui->log_text->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void WindowTest::show_at(int width, int height) {
    root->show();
    root->resize(width, height);
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QString qs(const std::filesystem::path& path) {
    return ui::to_qstring(path);
}

}  // namespace ui_test
