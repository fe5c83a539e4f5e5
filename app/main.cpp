// The desktop program: one window, its event loop, and a clean end of a run still under way.

#include "ui/desktop_services.h"
#include "ui/qt_translations.h"
#include "ui/text_enhancer_gui.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ui::install_qt_translations(app);
    QWidget root;
    ui::QtDesktopServices desktop;
    ui::TextEnhancerGUI window(&root, desktop);
    root.show();
    const int status = QApplication::exec();
    // Closing the window cancelled a run under way; its worker ends within milliseconds,
    // having removed its temporary file.
    window.finish_worker();
    return status;
}
