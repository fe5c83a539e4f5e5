// Starting, stopping and leaving a run: the handlers of "开始处理", "停止" and the close
// request, and the worker thread with its done flag.

#include "run/enhance_request.h"
#include "run/run_worker.h"
#include "ui/path_bridge.h"
#include "ui/text_enhancer_gui.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <system_error>
#include <utility>

namespace ui {

namespace {

constexpr std::chrono::milliseconds close_wait_limit{2000};

}  // namespace

void TextEnhancerGUI::start_processing() {
    // Without sources nothing changes but the error box.
    if (input_files.empty()) {
        desktop_.error(root, QStringLiteral("错误"), QStringLiteral("请先选择输入图片或目录"));
        return;
    }
    // A run writes where the window says: a folder in the output entry is this run's
    // output folder, made absolute.
    const QString typed_output = output_path_var.get().trimmed();
    if (!typed_output.isEmpty()) {
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(to_path(typed_output), ec);
        output_dir = ec ? to_path(typed_output) : std::move(absolute);
    }
    // The window enters the running state.
    is_processing = true;
    start_button->setEnabled(false);
    stop_button->setEnabled(true);
    progress_var.set(0.0);
    progress_text_var.set(QStringLiteral("准备处理中"));
    status_var.set(QStringLiteral("处理中"));
    update_file_summary();
    log_text->clear();
    // The run's header lines.
    log(QStringLiteral("开始处理 %1 个文件").arg(input_files.size()));
    log(QStringLiteral("输出目录: ") + to_qstring(output_dir));
    log(QStringLiteral("处理方式: %1 | 输出风格: %2 | 场景: %3")
            .arg(processing_method.get(), color_mode.get(), scene_preset.get()));
    // The worker gets copies: changes made during the run count from the next one.
    stop_event = false;
    run::RunInputs inputs{input_files, output_dir, current_settings(), {}};
    run::EnhanceFunction enhance = enhance_function;
    if (!enhance) {
        enhance = [this](run::RunQueue&, const std::filesystem::path& image_path,
                         const std::filesystem::path& output_path,
                         const engine::RunSettings& settings) {
            return enhance_text_clarity(image_path, output_path, settings);
        };
    }
    // Results named in the log open beside their sources (double-click on the line).
    enhance = result_sources.recording(std::move(enhance));
    // The previous run's worker has posted "finished" already; it ends at once.
    finish_worker();
    {
        const std::lock_guard lock(worker_mutex_);
        worker_done_ = false;
    }
    cancel_token.reset();
    std::function<void()> body = [this, inputs = std::move(inputs), enhance = std::move(enhance)] {
        run::run_worker(inputs, queue, stop_event, enhance);
        {
            const std::lock_guard lock(worker_mutex_);
            worker_done_ = true;
        }
        worker_cv_.notify_all();
    };
    try {
        processing_thread =
            start_thread ? start_thread(std::move(body)) : std::thread(std::move(body));
    } catch (const std::exception& e) {
        // No worker: the window goes back to idle and says why.
        {
            const std::lock_guard lock(worker_mutex_);
            worker_done_ = true;
        }
        is_processing = false;
        start_button->setEnabled(true);
        stop_button->setEnabled(false);
        status_var.set(QStringLiteral("就绪"));
        progress_text_var.set(QStringLiteral("等待开始"));
        log(QStringLiteral("无法开始处理: ") + QString::fromUtf8(e.what()));
        desktop_.error(root, QStringLiteral("错误"),
                       QStringLiteral("无法开始处理: ") + QString::fromUtf8(e.what()));
        return;
    }
    if (after_worker_start) {
        after_worker_start();
    }
    // The first pass of the drain arms its timer.
    process_queue();
}

engine::RunSettings TextEnhancerGUI::current_settings() const {
    // The radios hold only their fixed values; none checked reads as the described
    // defaults of the request (OpenCV route, colour).
    return engine::RunSettings{engine::parse_method(processing_method.get().toStdString())
                                   .value_or(engine::Method::auto_select),
                               engine::parse_color_mode(color_mode.get().toStdString())
                                   .value_or(engine::ColorMode::color),
                               contrast_var.get(), sharpness_var.get()};
}

void TextEnhancerGUI::stop_processing() {
    if (!is_processing) {
        return;
    }
    log(QStringLiteral("正在停止处理..."));
    status_var.set(QStringLiteral("正在停止"));
    progress_text_var.set(QStringLiteral("正在停止"));
    stop_event = true;
}

void TextEnhancerGUI::on_closing() {
    if (!is_processing) {
        destroy_window();
        return;
    }
    if (!desktop_.ask_yes_no(root, QStringLiteral("确认"),
                             QStringLiteral("正在处理图片，确定要退出吗？"))) {
        return;
    }
    // The request under way is cancelled: it removes its temporary file and the worker
    // ends within milliseconds, so the program ends right after the window.
    stop_event = true;
    cancel_token.cancel();
    wait_for_worker(close_wait_limit);
    destroy_window();
}

bool TextEnhancerGUI::enhance_text_clarity(const std::filesystem::path& image_path,
                                           const std::filesystem::path& output_path,
                                           const engine::RunSettings& settings) {
    return run::enhance_text_clarity(queue, image_path, output_path, settings, &cancel_token);
}

bool TextEnhancerGUI::wait_for_worker(std::chrono::milliseconds limit) {
    std::unique_lock lock(worker_mutex_);
    return worker_cv_.wait_for(lock, limit, [this] { return worker_done_; });
}

void TextEnhancerGUI::finish_worker() {
    if (processing_thread.joinable()) {
        processing_thread.join();
    }
}

}  // namespace ui
