#pragma once
// Paths cross between text (UTF-8, as shown to the user and logged) and std::filesystem in
// these two helpers only, so that Chinese folder and file names work on every platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

std::string path_to_utf8(const std::filesystem::path& p);
std::filesystem::path utf8_to_path(std::string_view utf8);

// The extension lower-cased in ASCII, dot included ("" when the name has none).
std::string lower_extension(const std::filesystem::path& p);

}  // namespace engine
