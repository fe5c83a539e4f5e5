#pragma once
// The four processing settings of one run. They are captured once when a run starts and
// handed unchanged to every request of that run.

#include <string>

namespace engine {

struct RunSettings {
    std::string method = "auto";  // "auto" | "opencv" take the OpenCV route, "pil" the enhancer
    std::string color_mode = "color";  // "bw" gives one grey channel; any other value keeps colour
    double contrast = 1.5;             // 0.5 .. 3.0, enhancer route only
    double sharpness = 2.0;            // 0.5 .. 5.0, enhancer route only
};

inline bool is_black_and_white(const RunSettings& s) {
    return s.color_mode == "bw";
}
inline bool uses_enhancer_route(const RunSettings& s) {
    return s.method == "pil";
}

}  // namespace engine
