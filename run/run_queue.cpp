#include "run/run_queue.h"

namespace run {

const char* kind_name(MessageKind kind) {
    switch (kind) {
        case MessageKind::progress:
            return "progress";
        case MessageKind::progress_text:
            return "progress_text";
        case MessageKind::status:
            return "status";
        case MessageKind::log:
            return "log";
        case MessageKind::finished:
            return "finished";
    }
    return "";
}

void RunQueue::put(RunMessage message) {
    if (put_fault_) {
        put_fault_(message);
    }
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::optional<RunMessage> RunQueue::try_take() {
    std::lock_guard lock(mutex_);
    if (messages_.empty()) {
        return std::nullopt;
    }
    RunMessage head = std::move(messages_.front());
    messages_.pop_front();
    return head;
}

bool RunQueue::empty() const {
    std::lock_guard lock(mutex_);
    return messages_.empty();
}

}  // namespace run
