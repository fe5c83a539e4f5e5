#include "engine/route.h"

#include "engine/document_route.h"
#include "engine/enhancer_route.h"
#include "engine/opencv_route.h"
#include "engine/page_geometry.h"

#include <utility>

namespace engine {

cv::Mat run_route(cv::Mat image, const RunSettings& settings, const CancelToken* cancel,
                  PageGeometryFound* geometry) {
    if (geometry != nullptr) {
        *geometry = {};
    }
    const bool bw = is_black_and_white(settings);
    switch (settings.method) {
        case Method::pil: {
            EnhancerExecution execution;
            execution.cancel = cancel;
            return run_enhancer_route(image, bw, settings.contrast, settings.sharpness, execution);
        }
        case Method::document:
            if (settings.page == PageGeometry::automatic) {
                const PageGeometryFound found = measure_page_geometry(image, cancel);
                if (geometry != nullptr) {
                    *geometry = found;
                }
                image = apply_page_geometry(image, found, cancel);
            }
            return run_document_route(image, bw, cancel);
        case Method::auto_select:
        case Method::opencv:
            break;
    }
    return run_opencv_route(std::move(image), bw, cancel);
}

bool same_route_result(const RunSettings& a, const RunSettings& b) {
    // "auto" gives exactly what "opencv" gives.
    const auto route_of = [](Method m) { return m == Method::auto_select ? Method::opencv : m; };
    if (route_of(a.method) != route_of(b.method) || a.color_mode != b.color_mode) {
        return false;
    }
    switch (route_of(a.method)) {
        case Method::pil:
            return a.contrast == b.contrast && a.sharpness == b.sharpness;
        case Method::document:
            return a.page == b.page;
        case Method::auto_select:
        case Method::opencv:
            break;
    }
    return true;
}

}  // namespace engine
