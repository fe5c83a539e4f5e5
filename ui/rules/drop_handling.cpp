/*
 * Turns a drop into one kind of source: the image files in it or, when there are none, its first
 * folder, plus a count of the paths left out.
 */
#include "ui/drop_handling.h"

#include "run/folder_search.h"

#include <system_error>

namespace ui {

namespace fs = std::filesystem;

DropChoice choose_dropped(const std::vector<fs::path>& dropped) {
    DropChoice choice;
    std::vector<fs::path> folders;
    for (const fs::path& item : dropped) {
        std::error_code ec;
        if (fs::is_directory(item, ec)) {
            folders.push_back(item);
        } else if (fs::is_regular_file(item, ec) && run::has_image_extension(item.filename())) {
            choice.images.push_back(item);
        }
    }
    if (choice.images.empty() && !folders.empty()) {
        choice.folder = folders.front();
    }
    // Two images, a folder and a text file give taken 2 and skipped 2.
    const std::size_t taken = choice.images.size() + (choice.folder ? 1 : 0);
    choice.skipped = static_cast<int>(dropped.size() - taken);
    return choice;
}

}  // namespace ui
