#pragma once
// The memory a source may take before it is decoded. The header gives the size; each
// route's peak bytes per source pixel (measured on 12 MP sources with /usr/bin/time -v,
// decode + route + encode, rounded up), or the decoder's own peak when that is larger (its
// buffers for the file's format and sample type beside the decoded image), give the need; a source whose need exceeds the
// budget fails at once instead of driving the machine into swap or the process into an
// allocation failure half-way.

#include "engine/image_codec.h"
#include "engine/settings.h"

#include <cstdint>

namespace engine {

// Files of this size or more are refused before they are read whole.
inline constexpr std::uint64_t max_source_file_bytes = std::uint64_t{2} << 30;

// Peak bytes per source pixel of the route the settings choose (with the routes, in
// engine/core/route.cpp); a route not in the table gets a conservative figure.
double route_bytes_per_pixel(const RunSettings& settings);

// The budget in force: the one set for the process, else min(available memory, 8 GB).
// Process-wide on purpose: the memory it guards is the process's, shared by the run and
// its read-ahead; the command sets it once (--max-memory). Atomic, safe from any thread.
std::uint64_t memory_budget();
// 0 goes back to the default.
void set_memory_budget(std::uint64_t bytes);

// Memory the system can give without swapping (0 when unknown); platform code.
std::uint64_t available_memory_bytes();

// The decoder's peak for this header: the file's bytes, the decoded image, the decoder's
// own scratch and the libraries' fixed tables.
std::uint64_t decode_bytes(const ImageHeader& header, std::uint64_t file_bytes);

// Throws EngineError "图片过大: {w}x{h}, 约需 {n} MB 内存" when the source does not fit.
void check_fits_budget(const ImageHeader& header, std::uint64_t file_bytes,
                       const RunSettings& settings);

// Throws EngineError "图片过大: 文件大小 {n} MB, 超过 2048 MB 的上限" for a file that large.
void check_file_size(std::uint64_t file_bytes);

}  // namespace engine
