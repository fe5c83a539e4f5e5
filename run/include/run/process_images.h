#pragma once
// The body of a run's worker thread.

#include "engine/settings.h"
#include "engine/source_prefetch.h"
#include "run/ocr_output.h"
#include "run/run_queue.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

namespace run {

// What a run works on, copied when the run starts.
struct RunInputs {
    std::vector<std::filesystem::path> input_files;
    std::filesystem::path output_dir;
    engine::RunSettings settings;
    // When not empty, the result path of each source in the same order (the command's
    // mirrored tree); else results are named in output_dir by OutputNamer.
    std::vector<std::filesystem::path> output_paths;
    // Searchable PDF or text besides the images; the default writes images alone.
    OcrOutput ocr{};
};

// How far a run has come: its requests' outcomes and whether its summary line is out.
// The one count of a run, read by the edge of its worker and by the command's exit status.
struct RunTally {
    int succeeded = 0;
    int failed = 0;
    bool summary_posted = false;
};

// One source to one result; true when the result was written (posts its own error line).
// `read_ahead` is the run's read-ahead, holding this source already decoded when it could.
using EnhanceFunction = std::function<bool(
    RunQueue&, const std::filesystem::path& image_path, const std::filesystem::path& output_path,
    const engine::RunSettings& settings, engine::SourceReadAhead* read_ahead)>;

// The request a run makes when it is given none: enhance_text_clarity, no cancel token.
EnhanceFunction default_request();

// Processes the sources one at a time in list order, testing `stop_event` before each,
// and reports everything on `queue`, ending with "finished". The next source is read and
// decoded ahead on another thread by the run's own read-ahead, which ends with the run;
// that changes no message and writes nothing. `enhance` defaults to
// enhance_text_clarity; tests pass their own. `tally`, when given, is kept up to date as
// the run goes.
void process_images(const RunInputs& inputs, RunQueue& queue, const std::atomic<bool>& stop_event,
                    const EnhanceFunction& enhance = {}, RunTally* tally = nullptr);

}  // namespace run
