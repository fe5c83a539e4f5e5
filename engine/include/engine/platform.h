#pragma once
// The operating system calls the program's front ends need: terminals and huge pages.
// These, the engine's file and process calls (platform/platform_files.h), the memory the
// system can give (available_memory.cpp) and the CPU's instruction sets (cpu_features.cpp)
// are the only calls into the operating system beyond the C++ library; all of them live in
// engine/platform, so the rest builds unchanged everywhere.

#include <cstddef>

namespace engine {

// Asks the kernel to back [begin, begin + length) with huge pages (Linux). Only advice:
// nothing changes where the system declines or has no such thing.
void advise_huge_pages(void* begin, std::size_t length);

// Makes the OpenMP parallel regions that this thread enters (Tesseract's) run on this
// thread alone, as OMP_THREAD_LIMIT=1 does for a whole process: a run that reads pages on
// several workers already keeps every core busy. Nothing where no OpenMP runtime is loaded.
void keep_openmp_on_this_thread();

// True when standard error is an interactive terminal.
bool stderr_is_terminal();

// Makes the console show the UTF-8 the program writes (Windows: code page 65001 for output
// and input); nothing elsewhere, where terminals take UTF-8 as it is.
void use_utf8_console();

}  // namespace engine
