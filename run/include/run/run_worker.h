#pragma once
// The edge of every worker thread, the window's and the command's alike.

#include "run/ocr_batch.h"
#include "run/process_images.h"

namespace run {

// Runs process_images and guarantees that the run ends on `queue` with its summary line
// and "finished", whatever escapes (out of memory while posting, a throwing request):
// the front end waiting for "finished" is never left hanging and nothing terminates the
// program. The summary is given once, by the run or else by the edge. Never throws. A run
// with OCR output goes to process_images_with_ocr with `ocr_hooks` instead (its requests
// are its own: `enhance` is not asked).
void run_worker(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
                const EnhanceFunction& enhance = {}, RunTally* tally = nullptr,
                const OcrRunHooks& ocr_hooks = {}) noexcept;

}  // namespace run
