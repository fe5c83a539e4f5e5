#pragma once
// Which widget style the window uses: the native Windows style where the platform has it,
// else Fusion; with neither, the application's current style stays. No Qt.

#include <optional>
#include <string>
#include <vector>

namespace ui {

// The first of the preferred styles found in `available` (compared ignoring letter case),
// spelled as `available` spells it; nullopt when none is there.
std::optional<std::string> choose_style(const std::vector<std::string>& available);

}  // namespace ui
