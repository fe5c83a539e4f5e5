// Large images get mappings of their own, aligned to huge pages and advised to use them
// before their first write. On a virtual machine a 4 KB page fault costs several
// microseconds, and a fresh 12 MP colour image takes 9,000 of them: as much time as
// decoding it. With huge pages it takes 18, and the routes' passes over it miss the TLB
// far less. Small images keep OpenCV's own allocator.

#include "engine/platform.h"

#include <opencv2/core.hpp>

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace {

#ifndef _WIN32

constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t smallest_mapped = 2 * huge_page;

std::size_t mapped_length(std::size_t bytes) {
    return (bytes + huge_page - 1) & ~(huge_page - 1);
}

// `length` bytes (a whole number of huge pages) starting on a huge-page boundary: one huge
// page more is mapped and the ends outside the aligned block are given back.
void* map_aligned(std::size_t length) {
    const std::size_t reserve = length + huge_page;
    void* mapped =
        mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    const std::uintptr_t tail = start + reserve - (aligned + length);
    if (tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    (void)madvise(block, length, MADV_HUGEPAGE);  // only advice: declined, nothing changes
#endif
    return block;
}

// Mappings that a run has freed, kept for its next image of the same size. A batch of
// photos allocates the same few sizes over and over; a kept mapping is written again
// without the kernel first handing out (and zeroing) fresh pages. Kept only while a run
// is on, and never more than a few: the memory goes back when the run ends.
class MappingCache {
  public:
    void* take(std::size_t length) {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(kept_.begin(), kept_.end(),
                                     [length](const auto& k) { return k.second == length; });
        if (it == kept_.end()) {
            return nullptr;
        }
        void* block = it->first;
        kept_.erase(it);
        return block;
    }

    // Keeps the mapping while a run is on; the oldest kept one goes when the cache is full.
    void give_back(void* block, std::size_t length) {
        std::pair<void*, std::size_t> dropped{nullptr, 0};
        {
            std::lock_guard lock(mutex_);
            if (runs_ == 0) {
                dropped = {block, length};
            } else {
                if (kept_.size() == max_kept) {
                    dropped = kept_.front();
                    kept_.erase(kept_.begin());
                }
                kept_.emplace_back(block, length);
            }
        }
        if (dropped.first != nullptr) {
            munmap(dropped.first, dropped.second);
        }
    }

    void run_started() {
        std::lock_guard lock(mutex_);
        ++runs_;
    }

    void run_ended() {
        std::vector<std::pair<void*, std::size_t>> dropped;
        {
            std::lock_guard lock(mutex_);
            if (--runs_ == 0) {
                dropped.swap(kept_);
            }
        }
        for (const auto& [block, length] : dropped) {
            munmap(block, length);
        }
    }

  private:
    // Enough for the source and the route's result of one source to serve the next.
    static constexpr std::size_t max_kept = 2;
    std::mutex mutex_;
    std::vector<std::pair<void*, std::size_t>> kept_;
    int runs_ = 0;
};

MappingCache& mapping_cache() {
    static MappingCache cache;
    return cache;
}

class HugePageAllocator final : public cv::MatAllocator {
  public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        auto total = static_cast<std::size_t>(CV_ELEM_SIZE(type));
        for (int i = dims - 1; i >= 0; --i) {
            total *= static_cast<std::size_t>(sizes[i]);
        }
        void* block = nullptr;
        if (data == nullptr && total >= smallest_mapped) {
            block = mapping_cache().take(mapped_length(total));
            if (block == nullptr) {
                block = map_aligned(mapped_length(total));
            }
        }
        if (block == nullptr) {  // small, the caller's own memory, or no mapping to be had
            return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags,
                                                        usage);
        }
        auto row = static_cast<std::size_t>(CV_ELEM_SIZE(type));
        for (int i = dims - 1; i >= 0; --i) {
            if (step != nullptr) {
                step[i] = row;
            }
            row *= static_cast<std::size_t>(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->data = u->origdata = static_cast<uchar*>(block);
        u->size = total;
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override {
        return u != nullptr;
    }

    void deallocate(cv::UMatData* u) const override {
        if (u == nullptr) {
            return;
        }
        mapping_cache().give_back(u->origdata, mapped_length(u->size));
        delete u;
    }
};

#endif

}  // namespace

cv::MatAllocator* huge_page_image_allocator() {
#ifndef _WIN32
    static HugePageAllocator allocator;
    return &allocator;
#else
    return cv::Mat::getStdAllocator();
#endif
}

void advise_huge_pages(void* data, std::size_t size) {
#if !defined(_WIN32) && defined(MADV_HUGEPAGE)
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page - 1) & ~std::uintptr_t{huge_page - 1};
    const std::uintptr_t end = (start + size) & ~std::uintptr_t{huge_page - 1};
    if (end > first) {
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    static_cast<void>(data);
    static_cast<void>(size);
#endif
}

void use_huge_pages_for_images() {
    cv::Mat::setDefaultAllocator(huge_page_image_allocator());
}

ImageMemoryReuse::ImageMemoryReuse() {
#ifndef _WIN32
    mapping_cache().run_started();
#endif
}

ImageMemoryReuse::~ImageMemoryReuse() {
#ifndef _WIN32
    mapping_cache().run_ended();
#endif
}

}  // namespace engine
