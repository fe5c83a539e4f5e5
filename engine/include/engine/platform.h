#pragma once
// Every call into the operating system beyond the C++ library lives in platform.cpp and
// platform_posix.cpp / platform_windows.cpp, so the rest builds unchanged everywhere.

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

// Beside those, the few file and process operations that std::filesystem cannot do safely: opening a
// source without blocking, exclusive creation, flushing to disk, replacing a file, and
// asking whether a process still runs. POSIX in platform_posix.cpp, Windows in
// platform_windows.cpp; nothing else in the engine calls the operating system directly.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace engine::platform {

// Reads a regular file (after following links) whole. FIFOs, sockets and devices fail at
// once with std::runtime_error "不是普通文件 ({kind}): {path}"; the open itself never waits
// for a writer. Other failures throw std::filesystem::filesystem_error.
std::vector<std::uint8_t> read_regular_file(const std::filesystem::path& path);

// A file this process created exclusively and is writing. Closed (unchecked) on
// destruction; close() reports the failures a late write-back can give.
class NewFile {
  public:
    // Creates `path` only when no entry of that name exists: nullopt when one does (it is
    // left alone). Throws filesystem_error on any other failure.
    static std::optional<NewFile> create_exclusive(const std::filesystem::path& path);

    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();

    void write_all(std::span<const std::uint8_t> bytes);
    // Data and size reach the disk before this returns.
    void sync();
    void close();
    void close_quietly() noexcept;

  private:
    explicit NewFile(std::filesystem::path path, std::intptr_t handle)
        : path_(std::move(path)), handle_(handle) {}
    std::filesystem::path path_;
    std::intptr_t handle_;  // -1 once closed
};

// Renames `from` over `to` (replacing it atomically) and makes the new entry durable.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The longest file name (in the platform's path units) the folder's file system takes.
std::size_t max_name_length(const std::filesystem::path& folder);

long current_process_id();
// False only when no process of that id exists; a process we may not signal still runs.
bool process_is_running(long pid);

}  // namespace engine::platform
