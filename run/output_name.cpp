#include "run/output_name.h"

#include "engine/paths.h"

namespace run {

std::pair<std::string, std::string> split_file_name(const std::string& file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string::npos) {
        return {file_name, ""};
    }
    // Only dots before it: a name like ".png" or "..png" is all stem.
    if (file_name.find_first_not_of('.') >= dot) {
        return {file_name, ""};
    }
    return {file_name.substr(0, dot), file_name.substr(dot)};
}

std::string result_file_name(const std::string& source_file_name) {
    const auto [stem, ext] = split_file_name(source_file_name);
    return stem + "_enhanced" + ext;
}

std::filesystem::path OutputNamer::next(const std::filesystem::path& source) {
    const std::string name = engine::path_to_utf8(source.filename());
    std::filesystem::path candidate = output_dir_ / engine::utf8_to_path(result_file_name(name));
    if (used_.contains(candidate)) {
        const auto [stem, ext] = split_file_name(name);
        for (int k = 2;; ++k) {
            candidate = output_dir_ /
                        engine::utf8_to_path(stem + "_enhanced (" + std::to_string(k) + ")" + ext);
            if (!used_.contains(candidate)) {
                break;
            }
        }
    }
    used_.insert(candidate);
    return candidate;
}

}  // namespace run
