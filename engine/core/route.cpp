#include "engine/route.h"

#include "engine/document_route.h"
#include "engine/enhancer_route.h"
#include "engine/opencv_route.h"
#include "engine/page_geometry.h"

#include <utility>

namespace engine {

cv::Mat run_route(cv::Mat image, const RunSettings& settings, const CancelToken* cancel) {
    const bool bw = is_black_and_white(settings);
    switch (settings.method) {
        case Method::pil: {
            EnhancerExecution execution;
            execution.cancel = cancel;
            return run_enhancer_route(image, bw, settings.contrast, settings.sharpness, execution);
        }
        case Method::document:
            if (settings.page == PageGeometry::automatic) {
                image = apply_page_geometry(image, measure_page_geometry(image, cancel), cancel);
            }
            return run_document_route(image, bw, cancel);
        case Method::auto_select:
        case Method::opencv:
            break;
    }
    return run_opencv_route(std::move(image), bw, cancel);
}

}  // namespace engine
