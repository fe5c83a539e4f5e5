#pragma once
// The run queue: unbounded, thread-safe, first in first out. The worker puts, the UI
// thread takes; neither ever waits for the other beyond the short critical section.

#include "run/run_message.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace run {

class RunQueue {
  public:
    void put(RunMessage message);
    // The message at the head, or nullopt when the queue is empty. Never waits.
    std::optional<RunMessage> try_take();

    // For tests: called with each message before it is queued; may throw to stand for a
    // put that fails (out of memory).
    void set_put_fault(std::function<void(const RunMessage&)> fault) {
        put_fault_ = std::move(fault);
    }

  private:
    std::function<void(const RunMessage&)> put_fault_;
    std::mutex mutex_;
    std::deque<RunMessage> messages_;
};

}  // namespace run
