#include "ui/preview_renderer.h"

#include "engine/cancel_token.h"
#include "engine/failure_text.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ui {

// Owned jointly by the renderer and its worker thread, so that the worker may finish a
// render (decoding cannot be cancelled) after the renderer is gone.
struct PreviewRenderer::Shared {
    explicit Shared(RenderFunction function) : render(std::move(function)) {}

    const RenderFunction render;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<PreviewRequest> pending;
    std::uint64_t pending_serial = 0;
    std::optional<PreviewImage> answer;  // rendered, not yet taken by the UI thread
    bool stopping = false;
    // Where answers are announced; null once the renderer is gone. Guarded by `mutex`.
    QObject* context = nullptr;
    PreviewRenderer* owner = nullptr;
    engine::CancelToken cancel;  // of the render under way; reset before each

    // The worker thread's loop: one request at a time until told to stop.
    void work();
    PreviewImage render_one(PreviewRequest request);
};

RenderFunction engine_render_function() {
    auto cache = std::make_shared<SourceCache>();
    return [cache](const PreviewRequest& request) { return render_preview(request, *cache); };
}

PreviewImage PreviewRenderer::Shared::render_one(PreviewRequest request) {
    request.cancel = &cancel;
    try {
        return render(request);
    } catch (...) {
        PreviewImage image;
        image.error = engine::describe_failure(std::current_exception());
        return image;
    }
}

void PreviewRenderer::Shared::work() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || pending.has_value(); });
        if (stopping) {
            return;
        }
        PreviewRequest request = std::move(*pending);
        const std::uint64_t serial = pending_serial;
        pending.reset();
        cancel.reset();
        lock.unlock();
        PreviewImage image = render_one(std::move(request));
        image.serial = serial;
        lock.lock();
        if (stopping || cancel.cancelled()) {
            continue;  // superseded or closed: a newer request (if any) is pending
        }
        // The answer waits here, not in the posted call, so that its hand-over to the UI
        // thread is guarded by this mutex alone. A newer answer replaces an older one.
        answer = std::move(image);
        PreviewRenderer* const to = owner;
        QMetaObject::invokeMethod(
            context, [to] { to->deliver(); }, Qt::QueuedConnection);
    }
}

PreviewRenderer::PreviewRenderer(RenderFunction render,
                                 std::function<void(const PreviewImage&)> delivered,
                                 std::function<void(bool)> busy_changed)
    : delivered_(std::move(delivered)),
      busy_changed_(std::move(busy_changed)),
      context_(std::make_unique<QObject>()),
      shared_(std::make_shared<Shared>(std::move(render))) {
    shared_->context = context_.get();
    shared_->owner = this;
    std::shared_ptr<Shared> shared = shared_;
    std::thread([shared] { shared->work(); }).detach();
}

PreviewRenderer::~PreviewRenderer() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->context = nullptr;
        shared_->owner = nullptr;
        shared_->cancel.cancel();
    }
    shared_->wake.notify_all();
    // context_ goes now, on the UI thread, and with it any delivery already posted.
}

std::uint64_t PreviewRenderer::request(PreviewRequest request) {
    const std::uint64_t serial = ++latest_serial_;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->pending = std::move(request);
        shared_->pending_serial = serial;
        shared_->cancel.cancel();  // the render under way, if any, is stale now
    }
    shared_->wake.notify_all();
    if (!busy_) {
        busy_ = true;
        busy_changed_(true);
    }
    return serial;
}

void PreviewRenderer::deliver() {
    std::optional<PreviewImage> image;
    {
        const std::lock_guard lock(shared_->mutex);
        image.swap(shared_->answer);
    }
    if (!image || image->serial != latest_serial_) {
        return;  // taken already, or superseded: the answer to a newer request is on its way
    }
    busy_ = false;
    busy_changed_(false);
    delivered_(*image);
}

}  // namespace ui
