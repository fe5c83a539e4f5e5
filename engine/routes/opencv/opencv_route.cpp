#include "engine/opencv_route.h"

#include "engine/nlm_denoise.h"

#include <opencv2/imgproc.hpp>

#include <utility>

namespace engine {

namespace {

constexpr double threshold_max_value = 255;
constexpr int threshold_block_size = 11;
constexpr double threshold_constant = 2;
constexpr float denoise_strength = 10;
constexpr float denoise_colour_strength = 10;

const cv::Mat& sharpening_kernel() {
    static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 9, -1, -1, -1, -1);
    return kernel;
}

cv::Mat threshold(const cv::Mat& grey) {
    cv::Mat out;
    cv::adaptiveThreshold(grey, out, threshold_max_value, cv::ADAPTIVE_THRESH_GAUSSIAN_C,
                          cv::THRESH_BINARY, threshold_block_size, threshold_constant);
    return out;
}

cv::Mat sharpen(const cv::Mat& image) {
    cv::Mat out;
    cv::filter2D(image, out, -1, sharpening_kernel());
    return out;
}

// B,G,R from any normalised layout: B,G,R,A drops its alpha (not blended), grey is
// repeated into three equal channels.
cv::Mat to_bgr(const cv::Mat& image) {
    if (image.channels() == 3) {
        return image;
    }
    cv::Mat bgr;
    cv::cvtColor(image, bgr, image.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    return bgr;
}

cv::Mat to_grey(const cv::Mat& image) {
    if (image.channels() == 1) {
        return image;
    }
    cv::Mat grey;
    cv::cvtColor(to_bgr(image), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Y,Cr,Cb with Y thresholded, Cr and Cb untouched.
cv::Mat threshold_luma(const cv::Mat& image) {
    std::vector<cv::Mat> planes;
    {
        cv::Mat ycrcb;
        cv::cvtColor(to_bgr(image), ycrcb, cv::COLOR_BGR2YCrCb);
        cv::split(ycrcb, planes);
    }
    planes[0] = threshold(planes[0]);
    cv::Mat merged;
    cv::merge(planes, merged);
    return merged;
}

cv::Mat back_to_bgr(const cv::Mat& denoised_ycrcb) {
    cv::Mat bgr;
    cv::cvtColor(denoised_ycrcb, bgr, cv::COLOR_YCrCb2BGR);
    return bgr;
}

}  // namespace

cv::Mat run_opencv_route(cv::Mat image, bool black_and_white, const CancelToken* cancel) {
    if (black_and_white) {
        // A thresholded image holds only 0 and 255, and non-local means with strength 10
        // returns such an image unchanged (patches that differ in any pixel get weight 0),
        // so the denoise call is skipped; the tests compare against the real call.
        cv::Mat grey = to_grey(image);
        image.release();
        throw_if_cancelled(cancel);
        cv::Mat binary = threshold(grey);
        grey.release();
        throw_if_cancelled(cancel);
        return sharpen(binary);
    }
    // The denoiser takes Y,Cr,Cb as if it were B,G,R, as the route has always done.
    cv::Mat thresholded = threshold_luma(image);
    image.release();
    throw_if_cancelled(cancel);
    NlmOptions options;
    options.cancel = cancel;
    cv::Mat bgr = back_to_bgr(nlm_denoise_colored(std::move(thresholded), denoise_strength,
                                                  denoise_colour_strength, options));
    throw_if_cancelled(cancel);
    return sharpen(bgr);
}

}  // namespace engine
