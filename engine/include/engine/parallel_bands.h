#pragma once
// The one way the engine's kernels spread work over threads. Threads of our own, not
// OpenCV's pool, so that a thread checker sees every hand-over.

#include <functional>

namespace engine {

// Runs `work(band, worker)` once for every band in [0, band_count), on at most `threads`
// threads (within the process's thread limit), the calling thread being worker 0 and
// taking bands like the others: each thread takes the next band not yet taken. `worker`
// is below workers_for(band_count, threads), for scratch that belongs to one thread.
// The other threads are kept between calls; every one of them has left the call before
// this returns, whatever happens: a thread that cannot start leaves its bands to the
// others, and when a band throws, the bands not yet begun are skipped and the first
// exception is rethrown here, on the calling thread. A band may itself call run_bands.
void run_bands(int band_count, int threads, const std::function<void(int band, int worker)>& work);

// How many threads run_bands uses: no more than the bands, at least one.
int workers_for(int band_count, int threads);

}  // namespace engine
