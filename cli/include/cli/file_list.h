#pragma once
// File lists for --files-from: what find(1), a scheduler or a previous run hands over.

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One path per line (a carriage return before the line end is dropped, so lists written on
// Windows read the same), or NUL-separated (-0) for names that hold line breaks. Empty
// entries are skipped; nothing else is trimmed, since names may begin or end with blanks.
std::vector<std::string> split_file_list(std::string_view text, bool nul_separated);

// Reads the whole stream and splits it as above.
std::vector<std::string> read_file_list(std::istream& in, bool nul_separated);

}  // namespace cli
