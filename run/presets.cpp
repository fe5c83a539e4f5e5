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

}  // namespace run
