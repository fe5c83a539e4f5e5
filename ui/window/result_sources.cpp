/*
 * Remembers which source each result was made from, by wrapping the function that does the
 * enhancement; a mutex guards the map between recording and lookup.
 */
#include "ui/result_sources.h"

#include <utility>

namespace ui {

namespace fs = std::filesystem;

run::EnhanceFunction ResultSources::recording(run::EnhanceFunction enhance) {
    // The returned function captures `this`, so this object must outlive it. Failed sources are
    // not recorded.
    return [this, enhance = std::move(enhance)](run::RunQueue& queue, const fs::path& image_path,
                                                const fs::path& output_path,
                                                const engine::RunSettings& settings) {
        const bool written = enhance(queue, image_path, output_path, settings);
        if (written) {
            record(output_path, image_path);
        }
        return written;
    };
}

void ResultSources::record(const fs::path& result, const fs::path& source) {
    const std::lock_guard lock(mutex_);
    // Writing the same result again replaces its earlier source.
    sources_[result] = source;
}

std::optional<fs::path> ResultSources::source_of(const fs::path& result) const {
    const std::lock_guard lock(mutex_);
    const auto found = sources_.find(result);
    if (found == sources_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace ui
