#pragma once
// Naming of result files: "{stem}_enhanced{ext}" in the output folder.

#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace run {

// Splits a file name at its last dot, provided some character other than a dot stands
// before it ("scan.old.jpg" -> "scan.old" + ".jpg"; ".png" and "notes" have no extension).
std::pair<std::string, std::string> split_file_name(const std::string& file_name);

// The result name of a source file name: "page 1.PNG" -> "page 1_enhanced.PNG".
std::string result_file_name(const std::string& source_file_name);

// Hands out the output paths of one run. A later source whose result would land on a
// path this run already used gets "{stem}_enhanced ({k}){ext}", k = 2, 3, ..., so no result
// of a run overwrites another; results of earlier runs are still replaced.
class OutputNamer {
  public:
    explicit OutputNamer(std::filesystem::path output_dir) : output_dir_(std::move(output_dir)) {}
    std::filesystem::path next(const std::filesystem::path& source);

  private:
    std::filesystem::path output_dir_;
    std::set<std::filesystem::path> used_;
};

}  // namespace run
