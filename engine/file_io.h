#pragma once
// Whole-file reads and atomic writes through std::filesystem paths (OpenCV's own file
// functions cannot open non-ASCII paths on Windows).

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace engine {

// Reads the whole file; throws std::filesystem::filesystem_error on failure.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary file next to `target` and renames it over `target`.
// The temporary file sits in the target's folder so that the rename never crosses a
// file system. On any failure the temporary file is removed and an older `target` stays
// intact; readers never see a half-written result. Throws filesystem_error.
void write_file_atomically(const std::filesystem::path& target,
                           std::span<const std::uint8_t> bytes);

}  // namespace engine
