#pragma once
// The cores one process may use. Several processes of a batch farm share a host, so the
// command sets a limit once at start (--threads) and every parallel stage of the engine
// asks here instead of the hardware. The limit never changes pixels, only the split.
// It is process-wide on purpose: OpenCV's own pool, which it bounds, is one per process.
// The value is atomic, so reading it from any thread is safe.

namespace engine {

// 0 (the default) lifts the limit: every core the process may run on (available_cores).
// Also bounds OpenCV's own pool.
// Set before any work starts; changing it while routes run is not supported.
void set_thread_limit(int threads);

// The limit set, or 0 when none is.
int thread_limit();

// How many threads a stage may use: the limit, or the cores the process may run on; at
// least 1.
int usable_threads();

// `requested` threads (at least 1), lowered to the limit when one is set.
int within_thread_limit(int requested);

// Sets a limit for its own lifetime and puts the previous one back (tests, embedders).
class ScopedThreadLimit {
  public:
    explicit ScopedThreadLimit(int threads) : previous_(thread_limit()) {
        set_thread_limit(threads);
    }
    ~ScopedThreadLimit() { set_thread_limit(previous_); }
    ScopedThreadLimit(const ScopedThreadLimit&) = delete;
    ScopedThreadLimit& operator=(const ScopedThreadLimit&) = delete;

  private:
    int previous_;
};

}  // namespace engine
