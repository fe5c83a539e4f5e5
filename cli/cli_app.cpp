#include "cli/cli_app.h"

#include "cli/cli_options.h"
#include "cli/file_list.h"
#include "cli/source_plan.h"
#include "engine/memory_budget.h"
#include "engine/paths.h"
#include "engine/thread_limit.h"
#include "farm_request.h"
#include "run/output_name.h"
#include "run/process_images.h"
#include "run/run_worker.h"

#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <thread>

namespace cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* program_name = "text-clarity-cli";

// How often the log is drained while the worker runs: often enough that lines appear at
// once to a reader, rarely enough to cost nothing next to an image.
constexpr auto message_poll_interval = std::chrono::milliseconds(20);

// Carriage return, then erase to the end of the line: the progress line is redrawn in place.
constexpr const char* erase_line = "\r\033[K";

// "enhanced" inside the first folder given, or inside the folder of the first file.
fs::path default_output_dir(const fs::path& first_source) {
    std::error_code ec;
    if (fs::is_directory(first_source, ec)) {
        return first_source / run::default_output_folder_name;
    }
    return first_source.parent_path() / run::default_output_folder_name;
}

class ProgressLine {
  public:
    ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    void set_value(double percent) { percent_ = percent; }
    void set_text(const std::string& text) { text_ = text; }
    void draw() {
        if (!enabled_)
            return;
        err_ << erase_line << std::fixed << std::setprecision(0) << percent_ << "% " << text_
             << std::flush;
        drawn_ = true;
    }
    void clear() {
        if (enabled_ && drawn_)
            err_ << erase_line << std::flush;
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
        std::this_thread::sleep_for(message_poll_interval);
    }
}

// The SOURCE arguments followed by the entries of --files-from. Empty with an error text
// when the list cannot be read.
std::optional<std::vector<fs::path>> gather_arguments(const CliOptions& options, std::istream& in,
                                                      std::string& error) {
    std::vector<fs::path> arguments = options.sources;
    if (!options.files_from) {
        return arguments;
    }
    std::vector<std::string> listed;
    if (*options.files_from == "-") {
        listed = read_file_list(in, options.nul_separated);
    } else {
        std::ifstream list(engine::utf8_to_path(*options.files_from), std::ios::binary);
        if (!list) {
            error = "--files-from: 无法读取文件列表: " + *options.files_from;
            return std::nullopt;
        }
        listed = read_file_list(list, options.nul_separated);
    }
    for (const std::string& entry : listed) {
        arguments.push_back(engine::utf8_to_path(entry));
    }
    return arguments;
}

// Which shard this process takes, if any; an error text for --shard auto outside a
// scheduler.
std::variant<std::optional<Shard>, std::string> resolve_shard(
    const CliOptions& options, const EnvironmentLookup& environment) {
    if (!options.shard_auto) {
        return options.shard;
    }
    auto from_environment = shard_from_environment(options.shards, environment);
    if (auto* error = std::get_if<std::string>(&from_environment)) {
        return "--shard auto: " + *error;
    }
    return std::optional<Shard>(std::get<Shard>(from_environment));
}

// Fills the run's source list (and, for --keep-tree, each result path) from what was
// found; an error text when a source lies outside --tree-root.
std::optional<std::string> plan_run(const CliOptions& options, std::vector<FoundSource> found,
                                    const std::optional<Shard>& shard, run::RunInputs& inputs) {
    if (options.keep_tree) {
        assign_tree_bases(found, options.tree_root);
    }
    if (shard) {
        found = take_shard(std::move(found), *shard);
    }
    for (const FoundSource& source : found) {
        inputs.input_files.push_back(source.path);
        if (!options.keep_tree) {
            continue;
        }
        fs::path result = mirrored_result(source, inputs.output_dir);
        if (result.empty()) {
            return "--tree-root: 源不在该目录之内: " + engine::path_to_utf8(source.path);
        }
        inputs.output_paths.push_back(std::move(result));
    }
    return std::nullopt;
}

// --help and --version answer at once; nullopt when the line asks for a run.
std::optional<int> answer_at_once(const CliOptions& options, std::ostream& out) {
    if (options.show_help) {
        out << help_text() << std::flush;
        return out ? exit_success : exit_failure;
    }
    if (options.show_version) {
        out << program_name << " " << TEXT_CLARITY_VERSION << '\n' << std::flush;
        return out ? exit_success : exit_failure;
    }
    return std::nullopt;
}

// The planned run on its worker thread, its log shown as it comes (on `err` with --json);
// success only when every source succeeded.
int run_planned(const CliOptions& options, const run::RunInputs& inputs, std::ostream& out,
                std::ostream& err, bool show_progress, std::atomic<bool>& stop_event,
                const engine::CancelToken* cancel) {
    JsonSink json(out);
    const run::EnhanceFunction request =
        make_farm_request({options.skip_existing, options.json ? &json : nullptr, cancel});

    run::RunQueue queue;
    // With --json, standard output carries the records alone, written by the worker; the
    // log moves to stderr. stderr is untied meanwhile: a tied stream flushes stdout before
    // each write, which would touch stdout from this thread too.
    std::ostream& log = options.json ? err : out;
    std::ostream* const tied = options.json ? err.tie(nullptr) : err.tie();
    ProgressLine progress(err, show_progress);
    run::RunTally tally;
    std::atomic<int> read_succeeded{0};  // the sources an OCR run finished
    const run::OcrRunHooks ocr_hooks{cancel, &read_succeeded};
    std::thread worker(
        [&] { run::run_worker(inputs, queue, stop_event, request, &tally, ocr_hooks); });
    show_messages(queue, log, progress, stop_event);
    worker.join();
    err.tie(tied);

    out.flush();
    if (!out) {
        err << program_name << ": 无法写入标准输出\n";
        return exit_failure;
    }
    const bool all_succeeded =
        tally.succeeded + read_succeeded.load() == static_cast<int>(inputs.input_files.size());
    return all_succeeded ? exit_success : exit_failure;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event, const engine::CancelToken* cancel) {
    return run_cli(args, out, err, show_progress, stop_event, std::cin, process_environment,
                   cancel);
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool show_progress, std::atomic<bool>& stop_event, std::istream& in,
            const EnvironmentLookup& environment, const engine::CancelToken* cancel) {
    const ParseResult parsed = parse_arguments(args);
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        err << program_name << ": " << usage->message << '\n';
        return exit_usage;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (const std::optional<int> status = answer_at_once(options, out)) {
        return *status;
    }

    const auto usage_error = [&err](const std::string& message) {
        err << program_name << ": " << message << '\n';
        return exit_usage;
    };
    std::string list_error;
    const std::optional<std::vector<fs::path>> arguments =
        gather_arguments(options, in, list_error);
    if (!arguments) {
        return usage_error(list_error);
    }
    const auto shard = resolve_shard(options, environment);
    if (const auto* error = std::get_if<std::string>(&shard)) {
        return usage_error(*error);
    }
    if (arguments->empty()) {
        err << program_name << ": 未找到图片文件\n";
        return exit_failure;
    }
    engine::set_thread_limit(options.threads);
    engine::set_memory_budget(options.max_memory.value_or(0));

    run::RunInputs inputs;
    inputs.output_dir = options.output_dir.value_or(default_output_dir(arguments->front()));
    inputs.settings = options.settings;
    inputs.ocr = options.ocr;
    std::vector<FoundSource> found = collect_sources(*arguments, inputs.output_dir);
    const bool found_any = !found.empty();
    if (auto error =
            plan_run(options, std::move(found), std::get<std::optional<Shard>>(shard), inputs)) {
        return usage_error(*error);
    }
    if (inputs.input_files.empty()) {
        if (found_any) {
            return exit_success;  // a shard past the end of a short list has nothing to do
        }
        err << program_name << ": 未找到图片文件\n";
        return exit_failure;
    }

    return run_planned(options, inputs, out, err, show_progress, stop_event, cancel);
}

}  // namespace cli
