#include "engine/nlm_denoise.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace engine {

// Placeholder: the library's own calls until the tiled implementation lands.
cv::Mat nlm_denoise(const cv::Mat& src, float h) {
    cv::Mat dst;
    cv::fastNlMeansDenoising(src, dst, h, 7, 21);
    return dst;
}

cv::Mat nlm_denoise_colored(const cv::Mat& bgr, float h, float h_color) {
    cv::Mat dst;
    cv::fastNlMeansDenoisingColored(bgr, dst, h, h_color, 7, 21);
    return dst;
}

}  // namespace engine
