/*
 * Sends an image down one of two routes, picked from the settings alone.
 */
#include "engine/route.h"

#include "engine/enhancer_route.h"
#include "engine/opencv_route.h"

#include <utility>

namespace engine {

cv::Mat run_route(cv::Mat image, const RunSettings& settings) {
    const bool bw = is_black_and_white(settings);
    if (uses_enhancer_route(settings)) {
        // Contrast and sharpness are passed to this route only; the other gets just the image and
        // bw.
        return run_enhancer_route(image, bw, settings.contrast, settings.sharpness);
    }
    return run_opencv_route(std::move(image), bw);
}

}  // namespace engine
