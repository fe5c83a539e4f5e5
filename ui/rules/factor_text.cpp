/*
 * Maps a factor to a whole position from 0 to scale_steps and back, clamping the input both ways,
 * and writes factors as decimal text for the preset log line.
 */
#include "ui/factor_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace ui {

std::string shortest_decimal(double value) {
    // Large enough for the fixed form of any double.
    std::array<char, 512> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    // 1 becomes "1.0" and 1.5 stays as it is; inf and nan get no suffix.
    if (std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

double clamp_factor(double value, double minimum, double maximum) {
    if (value < minimum) {
        return minimum;
    }
    if (value > maximum) {
        return maximum;
    }
    return value;
}

int scale_position(double value, double minimum, double maximum) {
    // maximum must be above minimum, as their difference is the divisor; in the range 0 to 2, 0.5
    // gives the share 0.25.
    const double share = (clamp_factor(value, minimum, maximum) - minimum) / (maximum - minimum);
    return static_cast<int>(std::lround(share * scale_steps));
}

double scale_value(int position, double minimum, double maximum) {
    const int clamped = std::clamp(position, 0, scale_steps);
    // The top position gives exactly maximum, with no rounding error.
    if (clamped == scale_steps) {
        return maximum;
    }
    return minimum + (maximum - minimum) * clamped / scale_steps;
}

std::string preset_log_line(std::string_view name, double contrast, double sharpness) {
    return "已应用预设: " + std::string(name) + " - 对比度: " + shortest_decimal(contrast) +
           ", 锐度: " + shortest_decimal(sharpness);
}

}  // namespace ui
