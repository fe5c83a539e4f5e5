#pragma once
// The two selection texts of the summary bar. No Qt; texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

// What is chosen: "未选择" for no source, "文件夹内 {n} 张" while the folder mode is shown,
// else "{n} 张图片".
std::string file_count_text(std::size_t source_count, bool folder_mode);

// The first `limit` Unicode characters of `utf8` followed by "..." when it is longer than
// that, else the text whole. Characters, not bytes, are counted.
std::string cut_text(std::string_view utf8, std::size_t limit);

inline constexpr std::size_t output_summary_limit = 34;

// Where results go, from the output entry's text already trimmed: "将自动跟随素材目录生成"
// when it is empty, else the text cut at 34 characters.
std::string output_summary_text(std::string_view trimmed_output_text);

}  // namespace ui
