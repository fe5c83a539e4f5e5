#pragma once
// Qt's own texts (the buttons of message boxes and file dialogs) in Chinese, like the rest
// of the window.

class QCoreApplication;

namespace ui {

// Loads Qt's zh_CN translation from Qt's translations folder into `app`. Where the
// translation is not installed, nothing changes and false is returned.
bool install_qt_translations(QCoreApplication& app);

}  // namespace ui
