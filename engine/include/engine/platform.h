#pragma once
// The operating system calls the program's front ends need: terminals, OpenMP, the cores the
// process may run on and the memory of images and large buffers.
// These, the engine's file and process calls (platform/platform_files.h), the memory the
// system can give (available_memory.cpp) and the CPU's instruction sets (cpu_features.cpp)
// are the only calls into the operating system beyond the C++ library; all of them live in
// engine/platform, so the rest builds unchanged everywhere.

#include <cstddef>

namespace cv {
class MatAllocator;
}

namespace engine {

// OpenCV's allocator for images of 4 MB and more: each in a mapping of its own, on huge
// pages where the system gives them (OpenCV's own allocator elsewhere, and for smaller
// images). Pixels are the same either way; only page faults and TLB misses differ.
cv::MatAllocator* huge_page_image_allocator();

// Makes it the allocator of every image made from here on; the front ends call it first
// thing. Images made before keep the allocator that made them.
void use_huge_pages_for_images();

// While one lives, the mappings of freed large images are kept for the next image of the
// same size (at most two), and given back when the last one goes. A batch holds one for
// its whole run: its photos are mostly of one size, and a reused mapping costs no fresh
// pages. Nothing changes where images do not get mappings of their own.
class ImageMemoryReuse {
  public:
    ImageMemoryReuse();
    ~ImageMemoryReuse();
    ImageMemoryReuse(const ImageMemoryReuse&) = delete;
    ImageMemoryReuse& operator=(const ImageMemoryReuse&) = delete;
};

// Advises the whole huge pages inside [data, data + size) to be huge pages at their first
// write (large buffers the engine fills once, such as an encoded file). Only advice:
// nothing changes where the system declines it or has no huge pages.
void advise_huge_pages(void* data, std::size_t size);

// Makes the OpenMP parallel regions that this thread enters (Tesseract's) run on this
// thread alone, as OMP_THREAD_LIMIT=1 does for a whole process: a run that reads pages on
// several workers already keeps every core busy. Nothing where no OpenMP runtime is loaded.
void keep_openmp_on_this_thread();

// The processors this process may run on, at least 1: on Linux its affinity mask, which a
// scheduler's cpuset (Slurm, Kubernetes, Docker's --cpuset-cpus) or `taskset` narrows; the
// hardware's count elsewhere. Threads beyond it only wait for one another.
int available_cores();

// True when standard error is an interactive terminal.
bool stderr_is_terminal();

// Makes the console show the UTF-8 the program writes (Windows: code page 65001 for output
// and input); nothing elsewhere, where terminals take UTF-8 as it is.
void use_utf8_console();

}  // namespace engine
