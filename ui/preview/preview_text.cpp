/*
 * Recognises the text of a preview's full-size picture on a worker thread and delivers it on the
 * thread of context_. A new request replaces the one still waiting and raises latest_serial_,
 * which tells a reading under way to stop and makes its answer stale. The worker leaves each
 * answer in answer_ under the mutex and posts deliver(), which passes on only the newest.
 */
#include "ui/preview_text.h"

#include "engine/failure_text.h"
#include "run/ocr_languages.h"
#include "run/ocr_output.h"

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <utility>

namespace ui {

// The cache and the OCR reader sit behind shared pointers because a std::function can be copied;
// the copies then work on the same two objects.
ReadFunction engine_read_function() {
    auto cache = std::make_shared<SourceCache>();
    auto reader = std::make_shared<std::unique_ptr<run::OcrReader>>();
    return [cache, reader](const PreviewRequest& request, const run::StopCheck& stop) {
        PreviewRequest full = request;
        full.full_size = true;
        const PreviewImage image = render_preview(full, *cache);
        if (!image.error.empty()) {
            // render_preview returns a failure as text; thrown again here, it reaches the catch in
            // work().
            throw std::runtime_error(image.error);
        }
        if (!*reader) {
            // Checked before the reader is made, which stays unset on failure, so the next request
            // looks for the languages again.
            const std::string missing =
                run::missing_languages(run::default_ocr_languages, run::tessdata_folder());
            if (!missing.empty()) {
                throw std::runtime_error("缺少文字识别语言数据: " + missing);
            }
            *reader = std::make_unique<run::OcrReader>(run::default_ocr_languages,
                                                       run::tessdata_folder());
        }
        if (!(*reader)->read(image.after, run::default_page_dpi, stop)) {
            return std::string();  // superseded: the answer is dropped anyway
        }
        return (*reader)->text();
    };
}

PreviewTextReader::PreviewTextReader(ReadFunction read,
                                     std::function<void(const PreviewText&)> delivered)
    : read_(std::move(read)),
      delivered_(std::move(delivered)),
      context_(std::make_unique<QObject>()),
      worker_([this] { work(); }) {}

// The worker uses this object's members, so it must end before they go. Setting stopping_ also
// makes the stop check of a reading under way true.
PreviewTextReader::~PreviewTextReader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t PreviewTextReader::request(PreviewRequest request) {
    std::uint64_t serial = 0;
    {
        const std::lock_guard lock(mutex_);
        serial = ++latest_serial_;
        pending_ = std::move(request);
    }
    wake_.notify_all();
    busy_ = true;
    return serial;
}

void PreviewTextReader::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
        if (stopping_) {
            return;
        }
        const PreviewRequest request = std::move(*pending_);
        // Taken under the same lock as the request, so that the serial belongs to it.
        const std::uint64_t serial = latest_serial_;
        pending_.reset();
        lock.unlock();
        const run::StopCheck superseded = [this, serial] {
            return stopping_ || latest_serial_ != serial;
        };
        PreviewText answer;
        answer.serial = serial;
        try {
            answer.text = read_(request, superseded);
        } catch (...) {
            answer.error = engine::describe_failure(std::current_exception());
        }
        lock.lock();
        answer_ = std::move(answer);
        QMetaObject::invokeMethod(
            context_.get(), [this] { deliver(); }, Qt::QueuedConnection);
    }
}

void PreviewTextReader::deliver() {
    std::optional<PreviewText> answer;
    {
        const std::lock_guard lock(mutex_);
        answer.swap(answer_);
    }
    if (!answer || answer->serial != latest_serial_) {
        return;  // taken already, or superseded
    }
    // Cleared before the callback, which may then place a new request.
    busy_ = false;
    delivered_(*answer);
}

}  // namespace ui
