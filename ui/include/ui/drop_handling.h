#pragma once
// What a drop of files and folders onto the window selects, decided without Qt.
//
// Image files (by the same extensions as the dialogs' filter) select themselves in the
// order dropped; without any, the first folder dropped selects that folder. Everything
// else dropped is skipped and counted.

#include <filesystem>
#include <optional>
#include <vector>

namespace ui {

struct DropChoice {
    std::vector<std::filesystem::path> images;
    std::optional<std::filesystem::path> folder;  // only when `images` is empty
    int skipped = 0;
};

DropChoice choose_dropped(const std::vector<std::filesystem::path>& dropped);

}  // namespace ui
