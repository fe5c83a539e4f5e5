#pragma once
// Read-ahead for batches: while one source is routed, encoded and written, the next one is
// read and decoded on another thread. A run owns one SourceReadAhead; it starts the next
// source's read-ahead and hands the object to its request, which takes the decoded image
// instead of decoding it again. Nothing is posted or written by a read-ahead, so a source
// read ahead and never processed (a stop came first) is simply dropped when the run ends.
// At most three read-aheads are kept at once. They decode one at a time in the order they
// were started, two while the run waits for one, so each comes ready in the order the run
// takes them.
//
// A read-ahead is used only for the same path, the same route's memory need and a file
// whose size and modification time have not changed since it was read.

#include "engine/settings.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <list>
#include <mutex>
#include <optional>

namespace engine {

class SourceReadAhead {
  public:
    SourceReadAhead();
    SourceReadAhead(const SourceReadAhead&) = delete;
    SourceReadAhead& operator=(const SourceReadAhead&) = delete;
    // Waits for the read-aheads still under way and drops them.
    ~SourceReadAhead();

    // Reads and decodes `path` on another thread once the read-aheads started before it
    // are under way; nothing when the process is held to one thread.
    void start(const std::filesystem::path& path, const RunSettings& settings);

    // The read-ahead of `path`, waited for: its image, or its failure rethrown. Nothing when
    // there is no usable read-ahead of that path.
    std::optional<cv::Mat> take(const std::filesystem::path& path, const RunSettings& settings);

    // Starts the next waiting read-ahead beside the one decoding: for a run about to wait
    // (on the disk, say) that leaves its core free meanwhile.
    void decode_beside();

    // Forgets the read-ahead of `path` (waiting for it), or every read-ahead when `path` is
    // empty.
    void drop(const std::filesystem::path& path = {});

    struct Entry;

  private:
    std::list<Entry> extract(const std::filesystem::path& path);
    void start_waiting(int limit);
    void launch(Entry& r);

    std::mutex mutex_;
    std::list<Entry> entries_;
    int decoding_ = 0;
    bool closing_ = false;
};

// Reads the file (refusing files of 2 GiB or more), checks the memory budget against its
// header and decodes it: what a request does when there is no read-ahead. For the document
// route the image is stood upright by the file's EXIF orientation.
cv::Mat read_and_decode(const std::filesystem::path& path, const RunSettings& settings);

// The same guarded read and decode, with the pixels in their stored order and the file's
// EXIF orientation beside them (1 when it has none), for a caller that applies it itself.
struct StoredSource {
    cv::Mat image;
    int orientation = 1;
    cv::Size whole;  // the whole image's size: the image's own unless it was decoded reduced
};
StoredSource read_and_decode_stored(const std::filesystem::path& path, const RunSettings& settings);

// The same guarded read (the budget is that of the whole image) for a quick look at the whole
// picture: decoded as small as the format allows cheaply while still covering the size
// that fits the image inside `limit` (see decode_image_reduced), in stored order.
StoredSource read_and_decode_reduced(const std::filesystem::path& path, const RunSettings& settings,
                                     cv::Size limit);

// The size that fits `size` inside `limit` with its aspect ratio, never larger than `size`
// and never below one pixel a side.
cv::Size size_fitting(cv::Size size, cv::Size limit);

}  // namespace engine
