#pragma once
// A run that reads the text of each result: searchable PDFs (one per source or one for the
// run) or plain text. Pages are read in parallel, one Tesseract per worker, and everything
// they give (files of the merged PDF, log lines, progress) comes out in run order.

#include "engine/cancel_token.h"
#include "run/process_images.h"

#include <atomic>

namespace run {

struct OcrRunHooks {
    const engine::CancelToken* cancel = nullptr;  // ends the page under way, as Stop does
    std::atomic<int>* succeeded = nullptr;        // counts the sources done, if given
};

// Runs `inputs` with inputs.ocr.kind other than OutputKind::same. Messages as
// process_images gives them, with progress counted in pages read. Missing language data
// ends the run before any source with "缺少文字识别语言数据: {names}". Stop (or `cancel`)
// ends the reading under way through Tesseract's cancel callback; the merged PDF then keeps
// the pages finished and the log says how many. Never leaves a partial PDF.
void process_images_with_ocr(const RunInputs& inputs, RunQueue& queue,
                             const std::atomic<bool>& stop_event, const OcrRunHooks& hooks = {});

}  // namespace run
