#pragma once
// Tesseract's language names ("chi_sim+eng") and where their data lives.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace run {

// The names of a "+"-joined list; empty when the list is malformed (an empty name, a
// character outside [A-Za-z0-9_]).
std::vector<std::string> split_languages(std::string_view languages);

// True for a name Tesseract publishes data for (eng, chi_sim, deu, ...). The command
// takes any other name as a usage error unless its data is installed.
bool is_published_language(std::string_view name);

// The folder Tesseract reads its data from: TESSDATA_PREFIX when set, else the folder the
// library was installed with.
std::filesystem::path tessdata_folder();

// The names of the list whose "{name}.traineddata" is not in `folder`, "+"-joined; empty
// when every one is there.
std::string missing_languages(std::string_view languages, const std::filesystem::path& folder);

// Whether the command accepts `languages`: well formed, each name published or installed.
bool is_acceptable_language_list(std::string_view languages, const std::filesystem::path& folder);

}  // namespace run
