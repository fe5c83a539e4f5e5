#include "ui/preview_renderer.h"

#include "engine/failure_text.h"

#include <QMetaObject>
#include <QObject>

#include <exception>
#include <utility>

namespace ui {

RenderFunction engine_render_function() {
    auto cache = std::make_shared<SourceCache>();
    return [cache](const PreviewRequest& request) { return render_preview(request, *cache); };
}

PreviewRenderer::PreviewRenderer(RenderFunction render,
                                 std::function<void(const PreviewImage&)> delivered,
                                 std::function<void(bool)> busy_changed)
    : render_(std::move(render)),
      delivered_(std::move(delivered)),
      busy_changed_(std::move(busy_changed)),
      context_(std::make_unique<QObject>()),
      worker_([this] { work(); }) {}

PreviewRenderer::~PreviewRenderer() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t PreviewRenderer::request(PreviewRequest request) {
    const std::uint64_t serial = ++latest_serial_;
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(request);
        pending_serial_ = serial;
    }
    wake_.notify_all();
    if (!busy_) {
        busy_ = true;
        busy_changed_(true);
    }
    return serial;
}

void PreviewRenderer::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
        if (stopping_) {
            return;
        }
        const PreviewRequest request = std::move(*pending_);
        const std::uint64_t serial = pending_serial_;
        pending_.reset();
        lock.unlock();
        PreviewImage image;
        try {
            image = render_(request);
        } catch (...) {
            image = PreviewImage{};
            image.error = engine::describe_failure(std::current_exception());
        }
        image.serial = serial;
        lock.lock();
        // The answer waits here, not in the posted call, so that its hand-over to the UI
        // thread is guarded by this mutex alone. A newer answer replaces an older one.
        answer_ = std::move(image);
        QMetaObject::invokeMethod(
            context_.get(), [this] { deliver(); }, Qt::QueuedConnection);
    }
}

void PreviewRenderer::deliver() {
    std::optional<PreviewImage> image;
    {
        const std::lock_guard lock(mutex_);
        image.swap(answer_);
    }
    if (!image || image->serial != latest_serial_) {
        return;  // taken already, or superseded: the answer to a newer request is on its way
    }
    busy_ = false;
    busy_changed_(false);
    delivered_(*image);
}

}  // namespace ui
