/*
 * Gathers image paths by recursing through a folder tree, with every level appending to one shared
 * vector, so the order of the visits is the order of the result.
 */
#include "run/folder_search.h"

#include "engine/image_codec.h"
#include "engine/paths.h"
#include "run/output_name.h"

#include <algorithm>

namespace run {

namespace fs = std::filesystem;

bool has_image_extension(const fs::path& file_name) {
    const std::string ext = split_file_name(engine::path_to_utf8(file_name.filename())).second;
    return engine::is_image_extension(engine::ascii_lower(ext));
}

namespace {

// A null b matches nothing. If the comparison fails, equivalent returns false and the folder is
// searched.
bool is_same_folder(const fs::path& a, const fs::path* b) {
    std::error_code ec;
    return b != nullptr && fs::equivalent(a, *b, ec);
}

void search(const fs::path& folder, std::vector<fs::path>& found, const fs::path* skipped) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return;  // an unlistable folder contributes nothing
    }
    // Held back until the listing ends: entries "sub", "b.png" give b.png first, then sub's
    // images.
    std::vector<fs::path> subfolders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // Must precede the plain folder test, since is_directory follows links and a link to a
        // parent would recurse in circles.
        if (entry.is_symlink(type_ec) && entry.is_directory(type_ec)) {
            continue;  // links to folders are neither followed nor taken
        }
        if (entry.is_directory(type_ec)) {
            if (!is_same_folder(entry.path(), skipped))
                subfolders.push_back(entry.path());
        } else if (has_image_extension(entry.path().filename())) {
            found.push_back(entry.path());
        }
    }
    for (const fs::path& sub : subfolders) {
        search(sub, found, skipped);
    }
}

}  // namespace

std::vector<fs::path> find_images(const fs::path& folder) {
    std::vector<fs::path> found;
    search(folder, found, nullptr);
    return found;
}

std::vector<fs::path> find_images(const fs::path& folder, const fs::path& skipped) {
    std::vector<fs::path> found;
    // search compares only subfolders with skipped, so the starting folder is checked here.
    if (!is_same_folder(folder, &skipped)) {
        search(folder, found, &skipped);
    }
    return found;
}

}  // namespace run
