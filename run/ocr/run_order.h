#pragma once
// Turns in run order: workers finish pages in any order, and each waits for its turn to
// hand its page on, so files, lines and progress come out as a one-worker run gives them.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace run {

class RunOrder {
  public:
    // Returns once every page before `index` has had its turn.
    void wait_for(std::size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        turn_.wait(lock, [&] { return next_ == index; });
    }
    // Ends the turn of the page waited for last.
    void done() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++next_;
        }
        turn_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
};

}  // namespace run
