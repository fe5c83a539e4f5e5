// The desktop program: one window, its event loop, and a clean end of a run still under way.

#include "engine/file_io.h"
#include "engine/platform.h"
#include "ui/desktop_services.h"
#include "ui/qt_translations.h"
#include "ui/text_enhancer_gui.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdlib>

int main(int argc, char* argv[]) {
    engine::use_huge_pages_for_images();
    QApplication app(argc, argv);
    ui::install_qt_translations(app);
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
    // Closing the window cancelled a run under way: its worker ends as soon as the route
    // notices, within milliseconds, having removed its temporary file. Only a library call
    // that cannot be interrupted (decoding or encoding a large image) keeps it longer; the
    // program does not wait for that: it takes away the file being written, if any, and
    // ends. Results already written are whole (they are renamed into place).
    constexpr std::chrono::milliseconds exit_wait_limit{400};
    if (!window.wait_for_worker(exit_wait_limit)) {
        engine::remove_live_temporary_files();
        std::_Exit(status);
    }
    window.finish_worker();
    return status;
}
