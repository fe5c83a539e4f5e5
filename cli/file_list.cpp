/*
 * Turns a stream or a block of text into path strings, cutting at one separator character and
 * copying each piece.
 */
#include "cli/file_list.h"

#include <iterator>

namespace cli {

std::vector<std::string> split_file_list(std::string_view text, bool nul_separated) {
    const char separator = nul_separated ? '\0' : '\n';
    std::vector<std::string> entries;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        std::string_view entry = text.substr(0, end);
        // A last entry without a separator empties the text; npos + 1 would wrap to 0 and the loop
        // would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!nul_separated && !entry.empty() && entry.back() == '\r') {
            entry.remove_suffix(1);
        }
        if (!entry.empty()) {
            entries.emplace_back(entry);
        }
    }
    return entries;
}

std::vector<std::string> read_file_list(std::istream& in, bool nul_separated) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return split_file_list(text, nul_separated);
}

}  // namespace cli
