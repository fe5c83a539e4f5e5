/*
 * Implements the desktop double, the thread gate and the fixture that the window tests run on. The
 * double stores each request before it returns the answer set by the test, and its message boxes
 * share one routine that also runs the test's hook. The gate's two sides meet over two flags
 * guarded by one mutex. The fixture's finders search down from the root widget, so they work only
 * after SetUp().
 */
#include "window_fixture.h"

#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "ui/path_bridge.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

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

// `error` is written on success too, so a test that wants a failure sets both shell_succeeds and
// shell_error.
bool FakeDesktop::open_folder_in_shell(const std::filesystem::path& folder, QString& error) {
    opened_folders.push_back(folder);
    error = shell_error;
    return shell_succeeds;
}

void FakeDesktop::show(Box box) {
    boxes.push_back(box);
    // The box is already recorded here, and ask_yes_no() reads yes_answer only after this returns,
    // so the hook can still choose the answer.
    if (while_box_open) {
        while_box_open(box);
    }
}

void Gate::arrive_and_wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    cv_.notify_all();
    // Waiting releases the mutex, which lets wait_for_arrival() and open() take it. open_ is never
    // reset, so an arrival after open() passes straight through.
    cv_.wait(lock, [this] { return open_; });
}

bool Gate::wait_for_arrival() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, generous_wait, [this] { return arrived_; });
}

bool Gate::arrived() {
    const std::lock_guard lock(mutex_);
    return arrived_;
}

void Gate::open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

void WindowTest::SetUp() {
    root = std::make_unique<QWidget>();
    gui = std::make_unique<ui::TextEnhancerGUI>(root.get(), desktop);
}

void WindowTest::TearDown() {
    // Reverse order of SetUp(): the window object was built on the root's raw pointer, so it goes
    // first.
    gui.reset();
    root.reset();
}

QStringList WindowTest::log_lines() const {
    return gui->log_panel().lines();
}

QPushButton* WindowTest::button(const QString& text) const {
    QPushButton* found = nullptr;
    // The loop runs on after a match so that a duplicate label is reported. With no match the
    // expectation only records a failure, and the caller receives null.
    for (QPushButton* candidate : root->findChildren<QPushButton*>()) {
        if (candidate->text() == text) {
            EXPECT_EQ(found, nullptr) << "two buttons say " << text.toStdString();
            found = candidate;
        }
    }
    EXPECT_NE(found, nullptr) << "no button says " << text.toStdString();
    return found;
}

QLineEdit* WindowTest::entry(const QString& name) const {
    auto* found = root->findChild<QLineEdit*>(name);
    EXPECT_NE(found, nullptr) << "no entry " << name.toStdString();
    return found;
}

void WindowTest::type_into(const QString& entry_name, const QString& text) const {
    entry(entry_name)->setText(text);
}

void WindowTest::show_at(int width, int height) {
    root->show();
    root->resize(width, height);
    // Handling a resize can post further layout requests, so one pass might leave some pending.
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

QString qs(const std::filesystem::path& path) {
    return ui::to_qstring(path);
}

cv::Mat decode_file(const std::filesystem::path& path) {
    return engine::decode_image(engine::read_file(path));
}

}  // namespace ui_test
