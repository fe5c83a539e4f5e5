#pragma once
// Paths and UTF-8 text (as shown to the user and logged) cross in these two helpers:
// std::filesystem::path <-> UTF-8 std::string, so that Chinese folder and file names work on
// every platform. (The window's own QString crossing is in ui/.)

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// The path as UTF-8 text for logs and messages. Never throws: a name that is no valid
// text (stray bytes on Linux, unpaired surrogates on Windows) shows U+FFFD in their place.
// File operations keep using the path itself, never this text.
std::string path_to_utf8(const std::filesystem::path& p);
std::filesystem::path utf8_to_path(std::string_view utf8);

// `bytes` as valid UTF-8: each byte of an ill-formed sequence becomes U+FFFD. For texts
// that may carry raw path bytes, such as a file system error's description.
std::string lossy_utf8(std::string_view bytes);

// `text` with the ASCII letters A-Z lower-cased; every other byte, UTF-8 included, kept.
std::string ascii_lower(std::string text);

// The extension that names a result's format: from the last dot of the file name to its
// end, lower-cased, provided some character other than a dot stands before that dot; ""
// otherwise ("..png", "notes"). "a.png_old" gives ".png_old", which names no format.
std::string format_extension(const std::filesystem::path& p);

// True when `extension` is a dot followed by letters and digits only. The encoder looks
// formats up by the leading letters and digits alone (".png_old" would find PNG), so only
// such extensions may be handed to it.
bool is_plain_extension(std::string_view extension);

}  // namespace engine
