#pragma once
// The preview's worker: renders requests off the UI thread, the newest request winning.
//
// A request replaces any request not yet started, so no queue of stale renders builds up
// while a slider is dragged. A render under way when a newer request arrives is cancelled
// (the routes poll the request's cancel token) and its result is dropped: only the answer
// to the latest request is ever handed to the window, on the UI thread. Closing never
// waits for a render: the worker is told to stop, its render is cancelled, and it ends on
// its own, keeping alive only the state it shares with the renderer.

#include "ui/preview_render.h"

#include <cstdint>
#include <functional>
#include <memory>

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
    // Cancels the render under way and returns at once; its result is never delivered.
    ~PreviewRenderer();
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Supersedes every earlier request (cancelling the one being rendered); answers the new
    // request's serial.
    std::uint64_t request(PreviewRequest request);
    // True from a request until the answer to the latest one is delivered.
    bool busy() const { return busy_; }
    std::uint64_t latest_serial() const { return latest_serial_; }

  private:
    struct Shared;  // what the worker thread shares with the renderer

    void deliver();  // UI thread

    std::function<void(const PreviewImage&)> delivered_;
    std::function<void(bool)> busy_changed_;
    // Context of the posted deliveries: they are dropped once it is gone.
    std::unique_ptr<QObject> context_;
    std::uint64_t latest_serial_ = 0;  // UI thread only
    bool busy_ = false;                // UI thread only
    std::shared_ptr<Shared> shared_;
};

}  // namespace ui
