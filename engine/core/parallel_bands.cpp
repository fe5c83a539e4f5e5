#include "engine/parallel_bands.h"

#include "engine/thread_limit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace engine {

namespace {

// The bands of one run_bands call, taken by its caller and the helpers lent to it.
class Job {
  public:
    Job(int band_count, const std::function<void(int band, int worker)>& work)
        : band_count_(band_count), work_(work) {}

    // Takes the next band not yet taken until none is left or one has thrown.
    void take_bands(int worker) {
        for (int band = next_++; band < band_count_ && !failed_.load(); band = next_++) {
            try {
                work_(band, worker);
            } catch (...) {
                if (!failed_.exchange(true)) {
                    failure_ = std::current_exception();
                }
            }
        }
    }

    void helpers_joined(int count) {
        const std::lock_guard lock(mutex_);
        helpers_ += count;
    }

    // A helper's last touch of the job: once the last one has left, the caller may return
    // and the job is gone.
    void helper_left() {
        const std::lock_guard lock(mutex_);
        if (--helpers_ == 0) {
            all_left_.notify_one();
        }
    }

    // Waits for every helper to leave, then rethrows the first band's exception, if any.
    void finish() {
        std::unique_lock lock(mutex_);
        all_left_.wait(lock, [this] { return helpers_ == 0; });
        lock.unlock();
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

  private:
    int band_count_;
    const std::function<void(int band, int worker)>& work_;
    std::atomic<int> next_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr failure_;  // written by the first band to throw, read after finish
    std::mutex mutex_;
    std::condition_variable all_left_;
    int helpers_ = 0;
};

// Threads kept between calls: starting and joining fourteen threads costs about half a
// millisecond here, which a route of twenty-odd parallel passes paid every time, while
// waking kept ones costs a tenth of that. Each call gets every helper it asks for, started
// anew when none is idle, so a call's bands run as they would on threads of their own
// whatever else runs beside it. Helpers are never stopped: idle, they wait on their own
// condition, and they end with the process.
class HelperPool {
  public:
    // Lends `count` helpers to `job` as its workers 1..count; fewer where a thread cannot
    // be started. Returns how many took it.
    int lend(Job& job, int count) {
        std::vector<Helper*> lent;
        lent.reserve(static_cast<std::size_t>(count));  // no throw once a helper is lent
        {
            const std::lock_guard lock(mutex_);
            while (static_cast<int>(lent.size()) < count) {
                Helper* helper = idle_helper();
                if (helper == nullptr) {
                    break;
                }
                helper->job = &job;
                helper->worker = static_cast<int>(lent.size()) + 1;
                lent.push_back(helper);
            }
            // Counted before any of them can leave.
            job.helpers_joined(static_cast<int>(lent.size()));
        }
        for (Helper* helper : lent) {
            helper->wake.notify_one();
        }
        return static_cast<int>(lent.size());
    }

  private:
    struct Helper {
        std::condition_variable wake;
        Job* job = nullptr;  // set by lend, under the pool's mutex
        int worker = 0;
    };

    // An idle helper, or a new one; nullptr when no thread can be started. Under mutex_.
    Helper* idle_helper() {
        if (!idle_.empty()) {
            Helper* helper = idle_.back();
            idle_.pop_back();
            return helper;
        }
        try {
            // Room first: once its thread runs, the helper must be kept, and an idle helper
            // must always find room in idle_.
            helpers_.reserve(helpers_.size() + 1);
            idle_.reserve(helpers_.size() + 1);
            auto helper = std::make_unique<Helper>();
            std::thread(&HelperPool::serve, this, helper.get()).detach();
            return helpers_.emplace_back(std::move(helper)).get();
        } catch (...) {
            return nullptr;
        }
    }

    void serve(Helper* self) {
        std::unique_lock lock(mutex_);
        for (;;) {
            self->wake.wait(lock, [self] { return self->job != nullptr; });
            Job* job = self->job;
            const int worker = self->worker;
            self->job = nullptr;
            lock.unlock();
            job->take_bands(worker);
            job->helper_left();
            lock.lock();
            idle_.push_back(self);
        }
    }

    std::mutex mutex_;
    std::vector<Helper*> idle_;
    std::vector<std::unique_ptr<Helper>> helpers_;
};

// The process's pool, never destroyed: helpers may still wait on it while the process
// exits. A child made by fork has none of its parent's helpers (and maybe a mutex that
// one of them held), so it starts a pool of its own.
HelperPool*& the_pool() {
    static HelperPool* pool = [] {
#ifndef _WIN32
        ::pthread_atfork(nullptr, nullptr, [] { the_pool() = new HelperPool; });
#endif
        return new HelperPool;
    }();
    return pool;
}

}  // namespace

int workers_for(int band_count, int threads) {
    return std::max(1, std::min(within_thread_limit(threads), band_count));
}

void run_bands(int band_count, int threads, const std::function<void(int band, int worker)>& work) {
    if (band_count <= 0) {
        return;
    }
    const int workers = workers_for(band_count, threads);
    Job job(band_count, work);
    if (workers > 1) {
        the_pool()->lend(job, workers - 1);
    }
    job.take_bands(0);
    job.finish();
}

}  // namespace engine
