/*
 * Looks up presets by exact name, null when there is none, and builds the default settings from
 * one of them.
 */
#include "run/presets.h"

namespace run {

const ScenePreset* find_preset(std::string_view name) {
    for (const ScenePreset& preset : preset_values) {
        if (preset.name == name) {
            return &preset;
        }
    }
    return nullptr;
}

engine::RunSettings default_settings() {
    const ScenePreset* preset = find_preset(default_preset_name);
    // default_preset_name must match a row of preset_values, since the pointer is used unchecked.
    return {default_method, default_color_mode, preset->contrast, preset->sharpness};
}

}  // namespace run
