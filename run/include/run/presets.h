#pragma once
// The scene presets (named pairs of enhancer factors) and the settings a window or a
// command starts with.

#include "engine/settings.h"

#include <array>
#include <string_view>

namespace run {

struct ScenePreset {
    std::string_view name;
    double contrast;
    double sharpness;
};

inline constexpr std::array<ScenePreset, 5> preset_values = {{
    {"默认", 1.5, 2.0},
    {"纯文字", 2.0, 3.0},
    {"文字图片混合", 1.8, 2.5},
    {"照片", 1.3, 1.8},
    {"低质量扫描件", 2.5, 3.5},
}};

// The preset of that name, or nullptr.
const ScenePreset* find_preset(std::string_view name);

inline constexpr engine::Method default_method = engine::Method::pil;
inline constexpr engine::ColorMode default_color_mode = engine::ColorMode::bw;
inline constexpr std::string_view default_preset_name = "纯文字";

// The default method and style with the factors of the default preset.
engine::RunSettings default_settings();

inline constexpr double contrast_min = 0.5, contrast_max = 3.0;
inline constexpr double sharpness_min = 0.5, sharpness_max = 5.0;

}  // namespace run
