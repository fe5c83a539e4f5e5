#pragma once
// The window's side of the two enhancer factors: clamping into a slider's range, the
// slider's fine integer scale, and the log line of an applied preset. Reading and writing a
// factor as text is shared with the command (run/factor_text.h). No Qt.

#include <string>
#include <string_view>

namespace ui {

// The shortest decimal that reads back as the same double, in fixed notation and with at
// least one digit after the point: 2.0 -> "2.0", 1.8 -> "1.8", 0.1 + 0.2 -> "0.30000000000000004".
std::string shortest_decimal(double value);

// Into [minimum, maximum]; an infinity goes to the nearer bound.
double clamp_factor(double value, double minimum, double maximum);

// A slider has no step of its own: it runs on a fine integer scale of `scale_steps`
// positions over its real range, while the real value is held apart at full precision.
inline constexpr int scale_steps = 10000;
int scale_position(double value, double minimum, double maximum);
double scale_value(int position, double minimum, double maximum);

// "已应用预设: {name} - 对比度: {contrast}, 锐度: {sharpness}", both numbers in their
// shortest round-trip form.
std::string preset_log_line(std::string_view name, double contrast, double sharpness);

}  // namespace ui
