/*
 * Runs one job to its end without letting an exception out. It chooses the OCR run or the plain
 * one, and after a failure posts what the run could not: the error, the summary if still due, and
 * the finished message.
 */
#include "run/run_worker.h"

#include "run_lines.h"

#include <exception>
#include <string>

namespace run {

namespace {

// Drops a message that cannot be queued, so that the ones after it still get their chance.
void put_quietly(RunQueue& queue, RunMessage message) noexcept {
    try {
        queue.put(std::move(message));
    } catch (...) {
    }
}

}  // namespace

void run_worker(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
                const EnhanceFunction& enhance, RunTally* tally,
                const OcrRunHooks& ocr_hooks) noexcept {
    // The run keeps the tally as it goes, so that the summary can still be given when
    // process_images itself fails.
    RunTally own_tally;
    // Shared with process_images, so the counts reached before a failure survive it.
    RunTally& counts = tally != nullptr ? *tally : own_tally;
    try {
        if (inputs.ocr.kind != OutputKind::same) {
            process_images_with_ocr(inputs, queue, stop_event, ocr_hooks);
            return;
        }
        process_images(inputs, queue, stop_event, enhance, &counts);
        return;
    } catch (...) {
        std::string text;
        try {
            // Building the text can itself throw; the log line is then posted empty.
            text = error_line(std::current_exception());
        } catch (...) {
        }
        put_quietly(queue, RunMessage::log(std::move(text)));
    }
    // Avoids a second summary when the failure came after the first was posted.
    if (!counts.summary_posted) {
        try {
            put_quietly(queue, RunMessage::log(summary_line(counts.succeeded, counts.failed)));
        } catch (...) {
        }
    }
    put_quietly(queue, RunMessage::finished());
}

}  // namespace run
