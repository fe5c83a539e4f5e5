#include "run/process_images.h"

#include "engine/paths.h"
#include "engine/platform.h"
#include "engine/source_prefetch.h"
#include "run/enhance_request.h"
#include "run/output_name.h"
#include "run_lines.h"

#include <exception>
#include <string>

namespace run {

namespace {

// The progress value of a run that has gone through all its sources.
constexpr double whole_run_percent = 100.0;

// One source inside the guard: progress, its lines, the request and its result line.
void process_one(const RunInputs& inputs, std::size_t i, OutputNamer& namer, RunQueue& queue,
                 const EnhanceFunction& enhance, engine::SourceReadAhead& read_ahead,
                 RunTally& counts) {
    const std::size_t n = inputs.input_files.size();
    const std::filesystem::path& source = inputs.input_files[i];
    queue.put(
        RunMessage::progress(static_cast<double>(i) / static_cast<double>(n) * whole_run_percent));
    queue.put(RunMessage::progress_text(std::to_string(i + 1) + "/" + std::to_string(n)));
    queue.put(RunMessage::log("正在处理: " + engine::path_to_utf8(source.filename())));
    const std::filesystem::path output_path =
        inputs.output_paths.empty() ? namer.next(source) : inputs.output_paths[i];
    if (inputs.output_paths.empty() && namer.avoided_source()) {
        queue.put(
            RunMessage::log("结果名与源文件相同，改存为: " + engine::path_to_utf8(output_path)));
    }
    // A planned path (a mirrored tree) is the same for every rerun, so it is not renamed:
    // a source it would replace fails instead.
    if (!inputs.output_paths.empty() && namer.is_source(output_path)) {
        ++counts.failed;
        queue.put(
            RunMessage::log("处理错误: 结果会覆盖源文件: " + engine::path_to_utf8(output_path)));
        queue.put(RunMessage::log("✗ 处理失败: " + engine::path_to_utf8(source)));
        return;
    }
    if (enhance(queue, source, output_path, inputs.settings, &read_ahead)) {
        ++counts.succeeded;
        queue.put(RunMessage::result_log("✓ 处理完成: " + engine::path_to_utf8(output_path),
                                         {source, output_path}));
    } else {
        ++counts.failed;
        queue.put(RunMessage::log("✗ 处理失败: " + engine::path_to_utf8(source)));
    }
}

}  // namespace

EnhanceFunction default_request() {
    return
        [](RunQueue& queue, const std::filesystem::path& image, const std::filesystem::path& output,
           const engine::RunSettings& settings, engine::SourceReadAhead* read_ahead) {
            return enhance_text_clarity(queue, image, output, settings, nullptr, read_ahead);
        };
}

void process_images(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
                    const EnhanceFunction& enhance, RunTally* tally) {
    const EnhanceFunction request = enhance ? enhance : default_request();
    OutputNamer namer(inputs.output_dir, inputs.input_files);
    RunTally own_tally;
    RunTally& counts = tally != nullptr ? *tally : own_tally;
    bool cancelled = false;
    const engine::ImageMemoryReuse reuse;
    // The next sources are read and decoded while the current one is routed, encoded and
    // written; what the run does not reach is dropped when `read_ahead` goes. Images freed
    // on the way are kept for the next ones of their size until the run ends.
    engine::SourceReadAhead read_ahead;
    for (std::size_t i = 0; i < inputs.input_files.size(); ++i) {
        if (stop_event.load()) {
            queue.put(RunMessage::status("处理已取消"));
            queue.put(RunMessage::progress_text("已取消"));
            cancelled = true;
            break;
        }
        // Two sources ahead, so that one decodes while the run routes and writes.
        for (std::size_t k = i == 0 ? 1 : 2; k <= 2 && i + k < inputs.input_files.size(); ++k) {
            read_ahead.start(inputs.input_files[i + k], inputs.settings);
        }
        try {
            process_one(inputs, i, namer, queue, request, read_ahead, counts);
        } catch (...) {
            ++counts.failed;
            queue.put(RunMessage::log(error_line(std::current_exception())));
        }
        read_ahead.drop(inputs.input_files[i]);  // when the request took none
    }
    queue.put(RunMessage::progress(whole_run_percent));
    if (!cancelled) {
        queue.put(RunMessage::status("处理完成"));
        queue.put(RunMessage::progress_text("已完成"));
    }
    queue.put(RunMessage::log(summary_line(counts.succeeded, counts.failed)));
    counts.summary_posted = true;
    queue.put(RunMessage::finished());
}

}  // namespace run
