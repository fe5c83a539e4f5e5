#include "ui/style_choice.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ui {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::string> choose_style(const std::vector<std::string>& available) {
    // Qt's own "Windows" style exists on every platform and is not the native look, so it
    // is not among the preferences.
    constexpr std::array<std::string_view, 2> preferred = {"windowsvista", "fusion"};
    for (const std::string_view wanted : preferred) {
        for (const std::string& name : available) {
            if (same_ignoring_case(name, wanted)) {
                return name;
            }
        }
    }
    return std::nullopt;
}

}  // namespace ui
