/*
 * Builds the short texts for the selected sources and the output folder, the latter cut by
 * characters, not bytes.
 */
#include "ui/summary_text.h"

namespace ui {

std::string file_count_text(std::size_t source_count, bool folder_mode) {
    if (source_count == 0) {
        return "未选择";
    }
    const std::string n = std::to_string(source_count);
    return folder_mode ? "文件夹内 " + n + " 张" : n + " 张图片";
}

std::string cut_text(std::string_view utf8, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0U) == 0x80U) {
            continue;  // a continuation byte belongs to the character before it
        }
        // Tested only when another character starts, so text of exactly limit characters comes
        // back whole; with limit 3, "abcd" gives "abc...", the dots coming on top of the limit.
        if (characters == limit) {
            return std::string(utf8.substr(0, i)) + "...";
        }
        ++characters;
    }
    return std::string(utf8);
}

std::string output_summary_text(std::string_view trimmed_output_text) {
    if (trimmed_output_text.empty()) {
        return "将自动跟随素材目录生成";
    }
    return cut_text(trimmed_output_text, output_summary_limit);
}

}  // namespace ui
