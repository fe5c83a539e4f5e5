#pragma once
// How the two enhancer factors are written and read in the window: the one-decimal form of
// the entries, the typed-number grammar of a confirmed entry, clamping into a slider's range,
// the slider's fine integer scale, and the log line of an applied preset. No Qt.

#include <optional>
#include <string>
#include <string_view>

namespace ui {

// Rounded to one decimal place from the exact binary value, an exact tie going to the even
// digit, always one digit after the point: 2 -> "2.0", 2.25 -> "2.2", 2.35 -> "2.4".
// Independent of the C locale.
std::string one_decimal(double value);

// The shortest decimal that reads back as the same double, in fixed notation and with at
// least one digit after the point: 2.0 -> "2.0", 1.8 -> "1.8", 0.1 + 0.2 -> "0.30000000000000004".
std::string shortest_decimal(double value);

// Reads a typed factor. Accepted, with blanks around: an optional sign, then digits with an
// optional point (digits on at least one side of it), then an optional exponent
// ("e"/"E", optional sign, digits); or the words "inf" / "infinity" in any letter case.
// A number too large for a double is an infinity, one too small is zero. Everything else
// (empty text, letters, "nan", a decimal comma, full-width digits or point) is no number.
std::optional<double> parse_factor(std::string_view text);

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
