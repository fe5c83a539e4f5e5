#pragma once
// The preview's worker: renders requests off the UI thread, the newest request winning.
//
// A request replaces any request not yet started, so no queue of stale renders builds up
// while a slider is dragged. A render under way runs to its end (the routes cannot be
// interrupted), but its result is dropped when a newer request exists: only the answer
// to the latest request is ever handed to the window, on the UI thread.

#include "ui/preview_render.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;

namespace ui {

// Computes one request; runs on the worker thread.
using RenderFunction = std::function<PreviewImage(const PreviewRequest&)>;

// The engine's rendering with a cache of the latest source.
RenderFunction engine_render_function();

class PreviewRenderer {
  public:
    // `delivered` and `busy_changed` are called on the UI thread.
    PreviewRenderer(RenderFunction render, std::function<void(const PreviewImage&)> delivered,
                    std::function<void(bool)> busy_changed);
    // Waits for the render under way; its result is never delivered.
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Supersedes every earlier request; answers the new request's serial.
    std::uint64_t request(PreviewRequest request);
    // True from a request until the answer to the latest one is delivered.
    bool busy() const { return busy_; }
    std::uint64_t latest_serial() const { return latest_serial_; }

  private:
    void work();
    void deliver();  // UI thread

    RenderFunction render_;
    std::function<void(const PreviewImage&)> delivered_;
    std::function<void(bool)> busy_changed_;
    // Context of the posted deliveries: they are dropped once it is gone.
    std::unique_ptr<QObject> context_;
    std::uint64_t latest_serial_ = 0;  // UI thread only
    bool busy_ = false;                // UI thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PreviewRequest> pending_;
    std::uint64_t pending_serial_ = 0;
    std::optional<PreviewImage> answer_;  // rendered, not yet taken by the UI thread
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace ui
