// The drain of the run queue: applies every waiting message on the UI thread and, while a
// run is in progress, arms itself again 100 ms after the end of each pass.

#include "ui/text_enhancer_gui.h"

#include <QPushButton>
#include <QTimer>

namespace ui {

void TextEnhancerGUI::process_queue() {
    while (std::optional<run::RunMessage> message = queue.try_take()) {
        switch (message->kind()) {
            case run::MessageKind::progress:
                progress_var.set(message->value());
                break;
            case run::MessageKind::progress_text:
                progress_text_var.set(QString::fromStdString(message->text()));
                break;
            case run::MessageKind::status:
                status_var.set(QString::fromStdString(message->text()));
                break;
            case run::MessageKind::log:
                log(QString::fromStdString(message->text()));
                break;
            case run::MessageKind::finished:
                is_processing = false;
                start_button->setEnabled(true);
                stop_button->setEnabled(false);
                drain_timer->stop();  // the chain of this run ends with this pass
                desktop_.information(root, QStringLiteral("完成"),
                                     QStringLiteral("图片处理完成！"));
                break;
        }
    }
    // One timer, restarted: at most one pass is ever pending.
    if (is_processing && !window_destroyed_) {
        drain_timer->start();
    }
}

}  // namespace ui
