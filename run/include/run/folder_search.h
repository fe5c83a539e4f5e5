#pragma once
// The folder search that turns a chosen folder into a source list.

#include <filesystem>
#include <vector>

namespace run {

// True when the name's extension, lower-cased, is one the codec reads (engine::image_extensions). Leading dots
// do not begin an extension: ".png" is not taken, ".a.png" is.
bool has_image_extension(const std::filesystem::path& file_name);

// Walks the tree top-down: a folder's own files (in the order the file system lists them)
// before its subfolders, each subfolder's whole subtree before the next one. Folders are
// only descended, whatever their names; links to folders are not followed; a folder that
// cannot be listed contributes nothing.
std::vector<std::filesystem::path> find_images(const std::filesystem::path& folder);

// As above, but the folder `skipped` (the same folder by the file system, however it is
// spelled) is not searched: the command never takes its own results as sources.
std::vector<std::filesystem::path> find_images(const std::filesystem::path& folder,
                                               const std::filesystem::path& skipped);

}  // namespace run
