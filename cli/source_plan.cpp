/*
 * Turns the arguments into a list of images and works out where results go below the output
 * folder. collect_sources expands folders into files, assign_tree_bases drops repeats and sets the
 * bases, and mirrored_result needs those bases to rebuild a file's path relative to them.
 * take_shard picks one share of the list.
 */
#include "cli/source_plan.h"

#include "engine/paths.h"
#include "run/folder_search.h"
#include "run/output_name.h"

#include <algorithm>
#include <set>

namespace cli {

namespace fs = std::filesystem;

namespace {

// Lexical after fs::absolute: symlinks are not resolved, and p itself is normalised if
// fs::absolute fails.
fs::path absolute_normal(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    return (ec ? p : absolute).lexically_normal();
}

// lexically_relative returns an empty path when no relative path exists, for example across
// drives.
bool lies_outside(const fs::path& relative) {
    return relative.empty() || *relative.begin() == "..";
}

// A file given as a relative path that stays below the current folder keeps that path
// below the output folder, as `cp --parents` does.
bool keeps_its_own_path(const fs::path& file) {
    return file.is_relative() && !lies_outside(file.lexically_normal());
}

fs::path current_folder() {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return ec ? fs::path(".") : here;
}

}  // namespace

std::vector<FoundSource> collect_sources(const std::vector<fs::path>& arguments,
                                         const fs::path& output_dir) {
    std::vector<FoundSource> sources;
    for (const fs::path& argument : arguments) {
        std::error_code ec;
        // With ec passed, is_directory returns false instead of throwing, so a path that cannot be
        // examined is kept as a file.
        if (fs::is_directory(argument, ec)) {
            for (fs::path& found : run::find_images(argument, output_dir)) {
                sources.push_back({std::move(found), argument});
            }
        } else {
            // An empty base marks a file named directly; assign_tree_bases fills it in.
            sources.push_back({argument, {}});
        }
    }
    return sources;
}

fs::path common_parent(const std::vector<fs::path>& files) {
    std::optional<fs::path> common;
    for (const fs::path& file : files) {
        const fs::path folder = absolute_normal(file).parent_path();
        if (!common) {
            common = folder;
            continue;
        }
        fs::path shared;
        auto a = common->begin();
        auto b = folder.begin();
        // Compares whole components: /p/ab/1.png and /p/a/2.png share /p, not /p/a.
        for (; a != common->end() && b != folder.end() && *a == *b; ++a, ++b) {
            shared /= *a;
        }
        common = shared;
    }
    return common.value_or(fs::path());
}

void assign_tree_bases(std::vector<FoundSource>& sources,
                       const std::optional<fs::path>& tree_root) {
    std::set<fs::path> seen;
    // The first occurrence stays, so a file found through a folder argument and then named
    // directly keeps that folder as its base.
    std::erase_if(sources, [&seen](const FoundSource& s) {
        return !seen.insert(absolute_normal(s.path)).second;
    });
    if (tree_root) {
        for (FoundSource& s : sources) {
            s.base = *tree_root;
        }
        return;
    }
    std::vector<fs::path> files;
    for (FoundSource& s : sources) {
        if (!s.base.empty()) {
            continue;
        }
        if (keeps_its_own_path(s.path)) {
            s.base = current_folder();
        } else {
            files.push_back(s.path);
        }
    }
    const fs::path parent = common_parent(files);
    for (FoundSource& s : sources) {
        if (s.base.empty()) {
            s.base = parent;
        }
    }
}

fs::path mirrored_result(const FoundSource& source, const fs::path& output_dir) {
    const fs::path file = absolute_normal(source.path);
    // With base /in, /in/a/b.png gives a/b.png, so the result lands in output_dir/a.
    const fs::path relative = file.lexically_relative(absolute_normal(source.base));
    if (lies_outside(relative)) {
        return {};
    }
    const std::string name = engine::path_to_utf8(file.filename());
    return output_dir / relative.parent_path() / engine::utf8_to_path(run::result_file_name(name));
}

std::vector<FoundSource> take_shard(std::vector<FoundSource> sources, const Shard& shard) {
    std::vector<std::pair<std::string, FoundSource>> keyed;
    keyed.reserve(sources.size());
    for (FoundSource& s : sources) {
        // The key is built before s is moved from. Sorting by it makes index i independent of
        // argument order, so runs given the same distinct paths agree on it.
        const std::u8string key = s.path.generic_u8string();
        keyed.emplace_back(std::string(key.begin(), key.end()), std::move(s));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FoundSource> taken;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (in_shard(i, shard)) {
            taken.push_back(std::move(keyed[i].second));
        }
    }
    return taken;
}

}  // namespace cli
