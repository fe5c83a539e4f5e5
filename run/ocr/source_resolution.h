#pragma once
// The resolution a source file states, for the size of its PDF page.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace run {

// The vertical dots per inch in a JPEG's JFIF header, a PNG's pHYs chunk or a BMP's
// header; nothing when the file states none (or only an aspect ratio), or an
// implausible one.
std::optional<int> stated_resolution(std::span<const std::uint8_t> head);

// The resolution of the file at `path` from its first bytes, else default_page_dpi.
int page_resolution(const std::filesystem::path& path);

}  // namespace run
