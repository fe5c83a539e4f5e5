#pragma once
// Which source each result of the window's runs came from, so that a result named in the
// log opens beside its source. Filled on the worker thread by the request of each source
// (the names process_images really used), read on the UI thread.

#include "run/process_images.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace ui {

class ResultSources {
  public:
    // `enhance` as it was, recording each written result's source before the run logs it.
    run::EnhanceFunction recording(run::EnhanceFunction enhance);
    void record(const std::filesystem::path& result, const std::filesystem::path& source);
    std::optional<std::filesystem::path> source_of(const std::filesystem::path& result) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::filesystem::path> sources_;
};

}  // namespace ui
