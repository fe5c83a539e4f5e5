#pragma once
// --skip-existing: whether a source's result is already there and worth keeping.

#include <filesystem>

namespace cli {

// True when `result` is a whole image that decodes and was written after `source` was
// last changed. A result cut short by a crash, or older than an edited source, is redone.
bool holds_up_to_date_result(const std::filesystem::path& result,
                             const std::filesystem::path& source);

}  // namespace cli
