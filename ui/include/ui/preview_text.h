#pragma once
// The preview's "识别文字": the text of the current "效果" image, read off the UI thread.
// As with the renders, the newest request wins: a request replaces one not yet started,
// and a reading under way for an older request is ended through Tesseract's cancel
// callback. Only the answer to the latest request reaches the window.

#include "run/ocr_reader.h"
#include "ui/preview_render.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QObject;

namespace ui {

struct PreviewText {
    std::uint64_t serial = 0;
    std::string text;   // UTF-8, a line break after each text line
    std::string error;  // not empty: why there is no text
};

// Reads one request's "效果" image; runs on the worker thread and may throw. `stop` turns
// true once the request is superseded.
using ReadFunction = std::function<std::string(const PreviewRequest&, const run::StopCheck& stop)>;

// The full-size result as a run writes it (or the written result shown), read by one
// Tesseract kept on the worker thread, in the default languages.
ReadFunction engine_read_function();

class PreviewTextReader {
  public:
    // `delivered` is called on the UI thread.
    PreviewTextReader(ReadFunction read, std::function<void(const PreviewText&)> delivered);
    // Ends a reading under way and waits for it; its answer is never delivered.
    ~PreviewTextReader();
    PreviewTextReader(const PreviewTextReader&) = delete;
    PreviewTextReader& operator=(const PreviewTextReader&) = delete;

    std::uint64_t request(PreviewRequest request);
    bool busy() const { return busy_; }

  private:
    void work();
    void deliver();  // UI thread

    ReadFunction read_;
    std::function<void(const PreviewText&)> delivered_;
    std::unique_ptr<QObject> context_;
    bool busy_ = false;  // UI thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PreviewRequest> pending_;
    std::atomic<std::uint64_t> latest_serial_{0};
    std::optional<PreviewText> answer_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};

}  // namespace ui
