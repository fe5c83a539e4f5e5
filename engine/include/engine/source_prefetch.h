#pragma once
// Read-ahead for batches: while one source is routed, encoded and written, the next one is
// read and decoded on another thread. The batch worker asks for the next source; the
// request for that source takes the decoded image instead of decoding it again. Nothing is
// posted or written by a read-ahead, so a source read ahead and never processed (a stop
// came first) is simply dropped. At most two read-aheads are kept at once.
//
// A read-ahead is used only for the same path, the same route's memory need and a file
// whose size and modification time have not changed since it was read.

#include "engine/settings.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <optional>

namespace engine {

// Starts reading and decoding `path` on another thread.
void prefetch_source(const std::filesystem::path& path, const RunSettings& settings);

// The read-ahead of `path`, waited for: its image, or its failure rethrown. Nothing when
// there is no usable read-ahead of that path.
std::optional<cv::Mat> take_prefetched_source(const std::filesystem::path& path,
                                              const RunSettings& settings);

// Forgets the read-ahead of `path` (waiting for it), or every read-ahead when `path` is
// empty.
void drop_prefetched_source(const std::filesystem::path& path = {});

// Reads the file (refusing files of 2 GiB or more), checks the memory budget against its
// header and decodes it: what a request does when there is no read-ahead. For the document
// route the image is stood upright by the file's EXIF orientation.
cv::Mat read_and_decode(const std::filesystem::path& path, const RunSettings& settings);

}  // namespace engine
