/*
 * Guards a deque with one mutex, so that messages leave in the order they were stored.
 */
#include "run/run_queue.h"

namespace run {

void RunQueue::put(RunMessage message) {
    // Called before the lock: if it throws, the message is not queued.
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

}  // namespace run
