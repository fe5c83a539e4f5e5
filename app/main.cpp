// The desktop program: one window, its event loop, and a clean end of a run still under way.

#include "ui/desktop_services.h"
#include "ui/text_enhancer_gui.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget root;
    ui::QtDesktopServices desktop;
    ui::TextEnhancerGUI window(&root, desktop);
    // Paths on the command line (a file manager's "open with" passes them too) are shown
    // as if chosen in the window.
    QStringList paths = QApplication::arguments();
    paths.removeFirst();
    window.open_paths(paths);
    root.show();
    const int status = QApplication::exec();
    // A run stopped by closing the window may still be finishing its current source: wait
    // for it, so that its result is written whole (results are renamed into place) and no
    // temporary file is left.
    window.finish_worker();
    return status;
}
