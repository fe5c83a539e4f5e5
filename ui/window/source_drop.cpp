// Files and folders dropped anywhere on the window select sources exactly as the dialogs
// of "1. 导入素材" do.

#include "ui/desktop_services.h"
#include "ui/drop_handling.h"
#include "ui/grid_place.h"
#include "ui/path_bridge.h"
#include "ui/run_controller.h"
#include "ui/source_selection.h"
#include "ui/text_enhancer_gui.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace ui {

namespace {

// The local paths a drag carries; empty when it carries none (text, web links).
std::vector<std::filesystem::path> local_paths(const QMimeData* data) {
    std::vector<std::filesystem::path> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            paths.push_back(to_path(url.toLocalFile()));
        }
    }
    return paths;
}

}  // namespace

void TextEnhancerGUI::accept_drops() {
    // Entries and the log take drops of their own (as text); files dropped on them are
    // taken by the window instead.
    auto* hook = new EventHook(context_.get(), [this](QObject*, QEvent* event) {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDropEvent*>(event);
                if (local_paths(drag->mimeData()).empty()) {
                    return false;
                }
                drag->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                std::vector<std::filesystem::path> dropped = local_paths(drop->mimeData());
                if (dropped.empty()) {
                    return false;
                }
                drop->acceptProposedAction();
                handle_drop(dropped);
                return true;
            }
            default:
                return false;
        }
    });
    root_->setAcceptDrops(true);
    root_->installEventFilter(hook);
    for (QWidget* widget : root_->findChildren<QWidget*>()) {
        if (widget->acceptDrops()) {
            widget->installEventFilter(hook);
        }
    }
}

void TextEnhancerGUI::handle_drop(const std::vector<std::filesystem::path>& dropped) {
    if (run_->running()) {
        desktop_.information(root_, QStringLiteral("提示"),
                             QStringLiteral("正在处理图片，请等处理结束后再拖入新的素材"));
        return;
    }
    sources_->take_drop(choose_dropped(dropped));
}

}  // namespace ui
