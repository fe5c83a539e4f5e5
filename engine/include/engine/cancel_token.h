#pragma once
// Cooperative cancellation of a request under way. The front end cancels (closing the
// window, the command's second Ctrl-C or SIGTERM); the routes poll the token between their
// stages and inside their long loops, every few milliseconds of work, and give up by
// throwing Cancelled. The request then removes its temporary file and writes nothing.

#include <atomic>
#include <limits>
#include <stdexcept>

namespace engine {

class Cancelled : public std::runtime_error {
  public:
    Cancelled() : std::runtime_error("处理已取消") {}
};

class CancelToken {
  public:
    // Safe in a signal handler: one store to a lock-free atomic.
    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    void reset() noexcept { cancelled_.store(false, std::memory_order_relaxed); }

    bool cancelled() const noexcept {
        if (counting_) {
            return count_poll();
        }
        return cancelled_.load(std::memory_order_relaxed);
    }
    void throw_if_cancelled() const {
        if (cancelled()) {
            throw Cancelled();
        }
    }

    // For tests: count the polls, and cancel by itself at poll number `polls` (never when
    // not given). Set before the token is handed to a request.
    void count_polls(long cancel_at = std::numeric_limits<long>::max()) noexcept {
        counting_ = true;
        cancel_at_ = cancel_at;
    }
    long polls() const noexcept { return polls_.load(); }

  private:
    bool count_poll() const noexcept {
        if (polls_.fetch_add(1) + 1 >= cancel_at_) {
            cancelled_.store(true, std::memory_order_relaxed);
        }
        return cancelled_.load(std::memory_order_relaxed);
    }

    mutable std::atomic<bool> cancelled_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
    bool counting_ = false;
    long cancel_at_ = std::numeric_limits<long>::max();
    mutable std::atomic<long> polls_{0};
};

// The checks the engine makes; a null token never cancels.
inline bool is_cancelled(const CancelToken* token) noexcept {
    return token != nullptr && token->cancelled();
}
inline void throw_if_cancelled(const CancelToken* token) {
    if (token != nullptr) {
        token->throw_if_cancelled();
    }
}

}  // namespace engine
