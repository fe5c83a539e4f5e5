/*
 * Puts the window's dialogs and its "open folder" request to the desktop through Qt. The notices
 * and the yes/no question share one box builder, which relabels the buttons and returns only once
 * the user has answered. A cancelled picker gives an empty result, so callers test for emptiness
 * rather than for an error.
 */
#include "ui/desktop_services.h"

#include "ui/path_bridge.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <system_error>

namespace ui {

namespace {

// A message box with Chinese button texts, whatever translations are installed.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    // box.button() gives null for a button that was not asked for, so a Yes/No box skips this
    // relabelling and an Ok box skips the two below.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
        ok->setText(QStringLiteral("确定"));
    }
    if (QAbstractButton* yes = box.button(QMessageBox::Yes)) {
        yes->setText(QStringLiteral("是"));
    }
    if (QAbstractButton* no = box.button(QMessageBox::No)) {
        no->setText(QStringLiteral("否"));
    }
    // exec() runs a nested event loop: timers and other events of the window are still delivered
    // while the box is open.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QString QtDesktopServices::open_file(QWidget* parent, const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QStringList QtDesktopServices::open_files(QWidget* parent, const QString& title,
                                          const QString& filter) {
    return QFileDialog::getOpenFileNames(parent, title, QString(), filter);
}

QString QtDesktopServices::open_folder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

void QtDesktopServices::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtDesktopServices::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

// Closing the box with Escape counts as No, so only an explicit Yes gives true.
bool QtDesktopServices::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtDesktopServices::open_folder_in_shell(const std::filesystem::path& folder, QString& error) {
    std::error_code ec;
    // A relative folder would make a relative file URL, so it is resolved against the working
    // directory first. This does not check that the folder exists.
    std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (ec) {
        error = QString::fromStdString(ec.message());
        return false;
    }
    const QString local = to_qstring(absolute);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(local))) {
        // Qt reports no reason of its own here.
        error = QStringLiteral("桌面环境无法打开 %1").arg(local);
        return false;
    }
    return true;
}

}  // namespace ui
