#pragma once
// The four processing settings of one run. They are captured once when a run starts and
// handed unchanged to every request of that run. Method and style are typed values; their
// texts ("pil", "bw", ...) exist only where they are read or shown (options, radios, log).

#include <optional>
#include <string_view>
#include <vector>

namespace engine {

enum class Method {
    auto_select,  // "auto": makes no choice of its own, gives exactly what "opencv" gives
    opencv,       // "opencv": adaptive threshold, non-local-means denoise, sharpening
    pil,          // "pil": contrast and sharpness factors
    document,     // "document": flattened light, denoised, then binarised or whitened
};

enum class ColorMode {
    color,  // "color": B,G,R result
    bw,     // "bw": one grey channel
};

// What the document route does with the page's geometry.
enum class PageGeometry {
    automatic,  // "auto": find the page, crop the desk away, straighten and level the text
    keep,       // "keep": the frame stays as it is
};

struct RunSettings {
    Method method = Method::auto_select;
    ColorMode color_mode = ColorMode::color;
    double contrast = 1.5;                        // 0.5 .. 3.0, enhancer route only
    double sharpness = 2.0;                       // 0.5 .. 5.0, enhancer route only
    PageGeometry page = PageGeometry::automatic;  // document route only
};

inline bool is_black_and_white(const RunSettings& s) {
    return s.color_mode == ColorMode::bw;
}

// The texts of the values, as options take them and the log shows them.
std::string_view method_name(Method method);
std::string_view color_mode_name(ColorMode mode);
std::optional<Method> parse_method(std::string_view text);
std::optional<ColorMode> parse_color_mode(std::string_view text);
std::string_view page_geometry_name(PageGeometry page);
std::optional<PageGeometry> parse_page_geometry(std::string_view text);

// Every name each of those takes, in the order front ends list them.
std::vector<std::string_view> method_names();
std::vector<std::string_view> color_mode_names();
std::vector<std::string_view> page_geometry_names();

}  // namespace engine
