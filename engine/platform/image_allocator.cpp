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

#include <cstdint>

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

class HugePageAllocator final : public cv::MatAllocator {
  public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, std::size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
        auto total = static_cast<std::size_t>(CV_ELEM_SIZE(type));
        for (int i = dims - 1; i >= 0; --i) {
            total *= static_cast<std::size_t>(sizes[i]);
        }
        void* block = data == nullptr && total >= smallest_mapped
                          ? map_aligned(mapped_length(total))
                          : nullptr;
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
        munmap(u->origdata, mapped_length(u->size));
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

}  // namespace engine
