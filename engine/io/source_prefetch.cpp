#include "engine/source_prefetch.h"

#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/memory_budget.h"
#include "engine/thread_limit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t max_read_aheads = 3;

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
    RunSettings settings;
    std::optional<FileStamp> stamp;
    std::shared_future<cv::Mat> image;  // valid once the decode has started
    std::future<void> decoder;          // the thread decoding it, once started
};

namespace {

bool has_started(const SourceReadAhead::Entry& r) {
    return r.image.valid();
}

// Waits for the decodes under way; those that never started are simply forgotten.
void wait_for(std::list<SourceReadAhead::Entry>& entries) {
    for (SourceReadAhead::Entry& r : entries) {
        if (r.decoder.valid()) {
            r.decoder.wait();
        }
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
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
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

// Under the lock: starts the oldest waiting read-ahead while fewer than `limit` decode.
void SourceReadAhead::start_waiting(int limit) {
    for (Entry& r : entries_) {
        if (decoding_ >= limit || closing_) {
            return;
        }
        if (!has_started(r)) {
            launch(r);
        }
    }
}

// Under the lock: the decode of `r` on a thread of its own, which starts the next waiting
// read-ahead when it ends. No thread to spare leaves `r` waiting: its request then decodes
// the source itself.
void SourceReadAhead::launch(Entry& r) {
    auto promise = std::make_shared<std::promise<cv::Mat>>();
    std::shared_future<cv::Mat> image = promise->get_future().share();
    try {
        r.decoder =
            std::async(std::launch::async, [this, promise, path = r.path, settings = r.settings] {
                try {
                    promise->set_value(read_and_decode(path, settings));
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
                std::lock_guard lock(mutex_);
                --decoding_;
                start_waiting(1);
            });
    } catch (const std::exception&) {
        return;
    }
    r.image = std::move(image);
    ++decoding_;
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
    r.settings = settings;
    r.stamp = stamp_of(path);
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(r));
    // One decode at a time in list order, so the sources come ready in the order the run
    // takes them; the run's own work fills the other core.
    start_waiting(1);
}

std::optional<cv::Mat> SourceReadAhead::take(const fs::path& path, const RunSettings& settings) {
    std::list<Entry> taken = extract(path);
    if (taken.empty() || !has_started(taken.front())) {
        return std::nullopt;  // not read ahead, or not started yet: the request decodes it
    }
    const Entry& r = taken.front();
    if (r.image.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        decode_beside();  // while the run waits for this one
    }
    wait_for(taken);
    if (route_bytes_per_pixel(r.settings) != route_bytes_per_pixel(settings) || !r.stamp ||
        r.stamp != stamp_of(path)) {
        return std::nullopt;  // another route's need, or the file changed since
    }
    return r.image.get();  // rethrows the read-ahead's failure
}

void SourceReadAhead::decode_beside() {
    std::lock_guard lock(mutex_);
    start_waiting(2);
}

void SourceReadAhead::drop(const fs::path& path) {
    std::list<Entry> dropped = extract(path);
    wait_for(dropped);
}

}  // namespace engine
