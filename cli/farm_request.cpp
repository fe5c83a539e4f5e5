/*
 * Wraps the enhancement of one source in a skip check, a timer and an optional JSON record. The
 * returned closure fills one SourceRecord on both paths, skipped or enhanced, and passes it to the
 * sink before it returns the ok flag.
 */
#include "farm_request.h"

#include "cli/result_check.h"
#include "engine/paths.h"
#include "run/enhance_request.h"

#include <chrono>

namespace cli {

namespace fs = std::filesystem;

void JsonSink::write(const SourceRecord& record) {
    // The line is built before the lock is taken, so threads wait for each other only during the
    // write and flush.
    const std::string line = json_line(record) + '\n';
    const std::lock_guard<std::mutex> lock(mutex_);
    out_ << line << std::flush;
}

run::EnhanceFunction make_farm_request(const FarmRequestOptions& options) {
    // The options are copied into the closure, but json and cancel stay pointers: what they point
    // to must outlive every call.
    return [options](run::RunQueue& queue, const fs::path& image, const fs::path& output,
                     const engine::RunSettings& settings, engine::SourceReadAhead* read_ahead) {
        const auto start = std::chrono::steady_clock::now();
        SourceRecord record;
        record.source = engine::path_to_utf8(image);
        record.result = engine::path_to_utf8(output);
        if (options.skip_existing && holds_up_to_date_result(output, image)) {
            queue.put(run::RunMessage::log("跳过（已有较新的结果）: " + record.result));
            record.ok = true;
            record.skipped = true;
        } else {
            engine::EnhanceOutcome outcome =
                run::enhance_and_report(queue, image, output, settings, options.cancel, read_ahead);
            record.ok = outcome.ok;
            record.error = std::move(outcome.error);
        }
        record.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
        if (options.json != nullptr) {
            options.json->write(record);
        }
        return record.ok;
    };
}

}  // namespace cli
