#pragma once
// The run queue: unbounded, thread-safe, first in first out. The worker puts, the UI
// thread takes; neither ever waits for the other beyond the short critical section.

#include "run/run_message.h"

#include <deque>
#include <mutex>
#include <optional>

namespace run {

class RunQueue {
  public:
    void put(RunMessage message);
    // The message at the head, or nullopt when the queue is empty. Never waits.
    std::optional<RunMessage> try_take();
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::deque<RunMessage> messages_;
};

}  // namespace run
