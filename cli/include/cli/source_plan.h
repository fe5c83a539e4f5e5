#pragma once
// Which sources one process of the command takes, and where their results go.

#include "cli/shard.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace cli {

// A source and the folder its place in the mirrored tree is counted from.
struct FoundSource {
    std::filesystem::path path;
    std::filesystem::path base;  // the folder argument it was found in; empty for a file
};

// Files are taken as they are; folders are searched like the window's folder mode, except
// that the output folder is never searched, so a rerun does not take earlier results.
std::vector<FoundSource> collect_sources(const std::vector<std::filesystem::path>& arguments,
                                         const std::filesystem::path& output_dir);

// The deepest folder that holds every one of `files` (absolute, normalised).
std::filesystem::path common_parent(const std::vector<std::filesystem::path>& files);

// --keep-tree: a file source given as a relative path below the current folder keeps that
// path (its base is the current folder, as `cp --parents`), so batches of one `find .` list
// map alike; the other file sources get the common parent of those others as their base.
// `tree_root`, when given, is the base of every source. Drops repeats of the same source (as
// spelled after normalisation), so a source listed twice is processed once.
void assign_tree_bases(std::vector<FoundSource>& sources,
                       const std::optional<std::filesystem::path>& tree_root);

// The mirrored result path: the output folder, the source's folder relative to its base,
// and the result name. Empty when the source does not lie under its base.
std::filesystem::path mirrored_result(const FoundSource& source,
                                      const std::filesystem::path& output_dir);

// The sources sorted by their path's UTF-8 bytes, every shard.count-th one from the
// shard.index-th on. Byte order is the same on every machine, whatever its locale.
std::vector<FoundSource> take_shard(std::vector<FoundSource> sources, const Shard& shard);

}  // namespace cli
