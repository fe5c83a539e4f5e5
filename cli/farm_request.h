#pragma once
// The command's request for one source: the run's request, plus what batch farms need
// around it (skipping results that are already there, a JSON line per source).

#include "cli/json_line.h"
#include "engine/cancel_token.h"
#include "run/process_images.h"

#include <atomic>
#include <mutex>
#include <ostream>

namespace cli {

// Writes one JSON line per source, whole and flushed, from whichever thread finishes it.
class JsonSink {
  public:
    explicit JsonSink(std::ostream& out) : out_(out) {}
    void write(const SourceRecord& record);

  private:
    std::ostream& out_;
    std::mutex mutex_;
};

struct FarmRequestOptions {
    bool skip_existing = false;  // an up-to-date whole result counts as done, untouched
    JsonSink* json = nullptr;    // where each source's record goes, if anywhere
    const engine::CancelToken* cancel = nullptr;  // ends the file under way too
};

// The request handed to process_images; a skipped source counts as done (returns true).
run::EnhanceFunction make_farm_request(const FarmRequestOptions& options);

}  // namespace cli
