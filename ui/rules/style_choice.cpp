#include "ui/style_choice.h"

#include "engine/paths.h"

#include <array>
#include <string_view>

namespace ui {

std::optional<std::string> choose_style(const std::vector<std::string>& available) {
    // Qt's own "Windows" style exists on every platform and is not the native look, so it
    // is not among the preferences.
    constexpr std::array<std::string_view, 2> preferred = {"windowsvista", "fusion"};
    for (const std::string_view wanted : preferred) {
        for (const std::string& name : available) {
            if (engine::ascii_lower(name) == wanted) {
                return name;
            }
        }
    }
    return std::nullopt;
}

}  // namespace ui
