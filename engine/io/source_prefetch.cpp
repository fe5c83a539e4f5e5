#include "engine/source_prefetch.h"

#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/memory_budget.h"
#include "engine/thread_limit.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <list>
#include <mutex>

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_read_aheads = 2;

struct FileStamp {
    std::uintmax_t size = 0;
    fs::file_time_type written{};
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
    std::error_code ec;
    FileStamp s;
    s.size = fs::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    s.written = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return s;
}

}  // namespace

struct SourceReadAhead::Entry {
    fs::path path;
    double bytes_per_pixel = 0;
    std::optional<FileStamp> stamp;
    std::shared_future<cv::Mat> image;
};

namespace {

void wait_for(std::list<SourceReadAhead::Entry>& entries) {
    for (SourceReadAhead::Entry& r : entries) {
        r.image.wait();
    }
}

// The file's bytes, refused before they are read when the file is too large, and its
// header, refused when the image does not fit the memory budget.
std::vector<std::uint8_t> read_guarded(const fs::path& path, const RunSettings& settings,
                                       ImageHeader& header) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec) {
        check_file_size(size);
    }
    std::vector<std::uint8_t> bytes = read_file(path);
    header = read_image_header(bytes);
    check_fits_budget(header, bytes.size(), settings);
    return bytes;
}

}  // namespace

StoredSource read_and_decode_stored(const fs::path& path, const RunSettings& settings) {
    ImageHeader header;
    const std::vector<std::uint8_t> bytes = read_guarded(path, settings, header);
    cv::Mat image = decode_image(bytes);
    const cv::Size whole = image.size();
    return {std::move(image), read_orientation(bytes), whole};
}

StoredSource read_and_decode_reduced(const fs::path& path, const RunSettings& settings,
                                     cv::Size limit) {
    ImageHeader header;
    const std::vector<std::uint8_t> bytes = read_guarded(path, settings, header);
    const cv::Size whole(header.width, header.height);
    return {decode_image_reduced(bytes, size_fitting(whole, limit)), read_orientation(bytes),
            whole};
}

cv::Size size_fitting(cv::Size size, cv::Size limit) {
    if (size.width <= limit.width && size.height <= limit.height) {
        return size;
    }
    const double factor = std::min(static_cast<double>(limit.width) / size.width,
                                   static_cast<double>(limit.height) / size.height);
    return {std::max(1, static_cast<int>(std::lround(size.width * factor))),
            std::max(1, static_cast<int>(std::lround(size.height * factor)))};
}

cv::Mat read_and_decode(const fs::path& path, const RunSettings& settings) {
    StoredSource stored = read_and_decode_stored(path, settings);
    // A phone photo stored sideways is stood upright for the document route alone; the
    // other routes keep the stored pixel order.
    if (settings.method == Method::document) {
        return oriented(stored.image, stored.orientation);
    }
    return std::move(stored.image);
}

SourceReadAhead::SourceReadAhead() = default;

SourceReadAhead::~SourceReadAhead() {
    drop();
}

// Removes the matching entries under the lock; they are waited for outside it.
std::list<SourceReadAhead::Entry> SourceReadAhead::extract(const fs::path& path) {
    std::lock_guard lock(mutex_);
    std::list<Entry> taken;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto next = std::next(it);
        if (path.empty() || it->path == path) {
            taken.splice(taken.end(), entries_, it);
        }
        it = next;
    }
    return taken;
}

void SourceReadAhead::start(const fs::path& path, const RunSettings& settings) {
    // The read-ahead is a thread of its own: a process held to one thread reads in turn.
    if (usable_threads() < 2) {
        return;
    }
    std::list<Entry> older;
    {
        std::lock_guard lock(mutex_);
        while (entries_.size() >= max_read_aheads) {
            older.splice(older.end(), entries_, entries_.begin());
        }
    }
    wait_for(older);
    Entry r;
    r.path = path;
    r.bytes_per_pixel = route_bytes_per_pixel(settings);
    r.stamp = stamp_of(path);
    try {
        r.image = std::async(std::launch::async, [path, settings] {
                      return read_and_decode(path, settings);
                  }).share();
    } catch (const std::exception&) {
        return;  // no thread to spare: the request decodes the source itself
    }
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(r));
}

std::optional<cv::Mat> SourceReadAhead::take(const fs::path& path, const RunSettings& settings) {
    std::list<Entry> taken = extract(path);
    wait_for(taken);
    if (taken.empty()) {
        return std::nullopt;
    }
    const Entry& r = taken.front();
    if (r.bytes_per_pixel != route_bytes_per_pixel(settings) || !r.stamp ||
        r.stamp != stamp_of(path)) {
        return std::nullopt;  // another route's need, or the file changed since
    }
    return r.image.get();  // rethrows the read-ahead's failure
}

void SourceReadAhead::drop(const fs::path& path) {
    std::list<Entry> dropped = extract(path);
    wait_for(dropped);
}

}  // namespace engine
