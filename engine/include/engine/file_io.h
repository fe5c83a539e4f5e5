#pragma once
// Whole-file reads and atomic writes through std::filesystem paths (OpenCV's own file
// functions cannot open non-ASCII paths on Windows).

#include "engine/cancel_token.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Reads a regular file whole; a FIFO, socket or device fails at once instead of blocking
// (std::runtime_error "不是普通文件 ..."). Other failures throw filesystem_error.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary file next to `target`, flushes it to disk and renames it
// over `target`. The temporary file sits in the target's folder so that the rename never
// crosses a file system; it is created exclusively, under a name that fits the file
// system's limit and carries this process's id. On any failure (or when `cancel` fires
// before the rename) the temporary file is removed and an older `target` stays intact;
// readers never see a half-written result. The first write into a folder also removes
// temporary files there whose writing process no longer runs. Throws filesystem_error
// (Cancelled when cancelled).
void write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                           const CancelToken* cancel = nullptr);

// Removes the temporary files this process is writing right now. For a front end that
// ends the program while a worker is still inside a call that cannot be interrupted
// (decoding or encoding a large image): the worker's results so far are whole or absent,
// and this takes its half-written file away. Never throws.
void remove_live_temporary_files() noexcept;

// The temporary name for `target` with the given process id and random part: a dot, as
// much of the target's name as fits within `name_limit`, ".tc-tmp-{pid}-{random}".
std::filesystem::path temporary_name_for(const std::filesystem::path& target, long pid,
                                         std::string_view random_part, std::size_t name_limit);

// A temporary name of this process for `target`, in its folder, leaving room in the
// folder's name limit for `suffix`, which another writer appends itself (Tesseract's PDF
// renderer adds ".pdf"). The name comes back without the suffix; with it, the name is
// still one that stale-file cleanup recognises.
std::filesystem::path temporary_name_beside(const std::filesystem::path& target,
                                            std::string_view suffix);

// Renames a finished temporary file over `target` (atomically) and makes the entry durable.
void replace_with_temporary(const std::filesystem::path& temporary,
                            const std::filesystem::path& target);

// The process id a temporary name of ours carries; -1 for any other name.
long temporary_file_owner(const std::filesystem::path& file_name);

// Removes the temporary files of ours in `folder` whose process no longer runs; never
// those of a running process (this one included). Returns how many were removed.
int remove_stale_temporary_files(const std::filesystem::path& folder);

// The same, done once per folder and process: when the process first writes there. Every
// writer of results calls it before its first file in a folder.
void remove_stale_temporary_files_once(const std::filesystem::path& folder);

// Seams for tests: faults that cannot be made for real on demand.
struct FileIoHooks {
    std::function<std::string()> random_part;            // the temporary name's random part
    std::function<void(std::string_view step)> at_step;  // may throw: "created", "written",
                                                         // "synced", "closed"
    std::function<bool(long pid)> process_is_running;
};
// {} restores the real behaviour. Safe while other threads write: each call of the engine
// uses the set in force when it began.
void set_file_io_hooks(FileIoHooks hooks);

}  // namespace engine
