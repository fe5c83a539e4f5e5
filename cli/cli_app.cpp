#include "cli/cli_app.h"

#include "cli/cli_options.h"
#include "engine/paths.h"
#include "run/enhance_request.h"
#include "run/folder_search.h"
#include "run/process_images.h"
#include "run/run_worker.h"

#include <chrono>
#include <iomanip>
#include <ostream>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* program_name = "text-clarity-cli";

// Files are taken as they are; folders are searched like the window's folder mode.
std::vector<fs::path> collect_sources(const std::vector<fs::path>& sources) {
    std::vector<fs::path> files;
    for (const fs::path& source : sources) {
        std::error_code ec;
        if (fs::is_directory(source, ec)) {
            const std::vector<fs::path> found = run::find_images(source);
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(source);
        }
    }
    return files;
}

// "enhanced" inside the first folder given, or inside the folder of the first file.
fs::path default_output_dir(const fs::path& first_source) {
    std::error_code ec;
    if (fs::is_directory(first_source, ec)) {
        return first_source / "enhanced";
    }
    return first_source.parent_path() / "enhanced";
}

class ProgressLine {
  public:
    ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    void set_value(double percent) { percent_ = percent; }
    void set_text(const std::string& text) { text_ = text; }
    void draw() {
        if (!enabled_)
            return;
        err_ << "\r\033[K" << std::fixed << std::setprecision(0) << percent_ << "% " << text_
             << std::flush;
        drawn_ = true;
    }
    void clear() {
        if (enabled_ && drawn_)
            err_ << "\r\033[K" << std::flush;
    }

  private:
    std::ostream& err_;
    bool enabled_;
    bool drawn_ = false;
    double percent_ = 0;
    std::string text_;
};

// Prints every log line as the window's log shows it; returns when "finished" arrives.
// Once `out` fails, nobody reads the log any more: the run is stopped as by the stop
// button and the remaining lines are dropped.
void show_messages(run::RunQueue& queue, std::ostream& out, ProgressLine& progress,
                   std::atomic<bool>& stop_event) {
    for (;;) {
        bool drained_any = false;
        while (std::optional<run::RunMessage> message = queue.try_take()) {
            drained_any = true;
            switch (message->kind()) {
                case run::MessageKind::progress:
                    progress.set_value(message->value());
                    break;
                case run::MessageKind::progress_text:
                    progress.set_text(message->text());
                    break;
                case run::MessageKind::status:
                    break;
                case run::MessageKind::log:
                    progress.clear();
                    if (out) {
                        out << message->text() << '\n' << std::flush;
                        if (!out)
                            stop_event.store(true);
                    }
                    break;
                case run::MessageKind::finished:
                    progress.clear();
                    return;
            }
        }
        if (drained_any)
            progress.draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event, const engine::CancelToken* cancel) {
    const ParseResult parsed = parse_arguments(args);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        err << program_name << ": " << usage->message << '\n';
        return exit_usage;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.show_help) {
        out << help_text() << std::flush;
        return out ? exit_success : exit_failure;
    }
    if (options.show_version) {
        out << program_name << " " << TEXT_CLARITY_VERSION << '\n' << std::flush;
        return out ? exit_success : exit_failure;
    }

    run::RunInputs inputs;
    inputs.input_files = collect_sources(options.sources);
    if (inputs.input_files.empty()) {
        err << program_name << ": 未找到图片文件\n";
        return exit_failure;
    }
    inputs.output_dir = options.output_dir.value_or(default_output_dir(options.sources.front()));
    inputs.settings = options.settings;

    std::atomic<int> succeeded{0};
    const run::EnhanceFunction counting_request =
        [&succeeded, cancel](run::RunQueue& queue, const fs::path& image, const fs::path& output,
                             const engine::RunSettings& settings) {
            const bool ok = run::enhance_text_clarity(queue, image, output, settings, cancel);
            if (ok)
                ++succeeded;
            return ok;
        };

    run::RunQueue queue;
    ProgressLine progress(err, show_progress);
    std::thread worker([&] { run::run_worker(inputs, queue, stop_event, counting_request); });
    show_messages(queue, out, progress, stop_event);
    worker.join();

    out.flush();
    if (!out) {
        err << program_name << ": 无法写入标准输出\n";
        return exit_failure;
    }
    const bool all_succeeded = succeeded.load() == static_cast<int>(inputs.input_files.size());
    return all_succeeded ? exit_success : exit_failure;
}

}  // namespace cli
