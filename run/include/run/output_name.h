#pragma once
// Naming of result files: "{stem}_enhanced{ext}" in the output folder.

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace run {

// The folder that results go to when none is chosen: inside the chosen folder, or beside
// the first chosen file.
inline constexpr std::string_view default_output_folder_name = "enhanced";

// Splits a file name at its last dot, provided some character other than a dot stands
// before it ("scan.old.jpg" -> "scan.old" + ".jpg"; ".png" and "notes" have no extension).
std::pair<std::string, std::string> split_file_name(const std::string& file_name);

// The result name of a source file name: "page 1.PNG" -> "page 1_enhanced.PNG".
std::string result_file_name(const std::string& source_file_name);

// Hands out the output paths of one run. A later source whose result would land on a
// path this run already used, or on one of the run's sources, gets
// "{stem}_enhanced ({k}){ext}", k = 2, 3, ..., so no result of a run overwrites another
// result or a source; results of earlier runs are still replaced. Names are built from
// the path's own units, so a name that is no valid text keeps its bytes.
class OutputNamer {
  public:
    explicit OutputNamer(std::filesystem::path output_dir,
                         const std::vector<std::filesystem::path>& sources = {});
    std::filesystem::path next(const std::filesystem::path& source);
    // True when the last name handed out differs from the plain one because that would
    // have replaced a source.
    bool avoided_source() const { return avoided_source_; }
    // True when `candidate` is one of the run's sources (paths planned elsewhere, such as
    // a mirrored tree, are checked with this before anything is written).
    bool is_source(const std::filesystem::path& candidate) const;

  private:
    std::filesystem::path output_dir_;
    std::set<std::filesystem::path> used_;
    std::set<std::filesystem::path> sources_;  // as comparable keys
    bool avoided_source_ = false;
};

}  // namespace run
