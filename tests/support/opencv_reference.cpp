/*
 * Chains OpenCV calls into two routes, each running threshold, denoise and sharpen in that order.
 * The colour route thresholds just the Y plane and leaves Cr and Cb to the denoiser.
 */
#include "support/opencv_reference.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <vector>

namespace test_support {

namespace {

cv::Mat sharpen(const cv::Mat& image) {
    // The weights sum to 1, so flat areas keep their level.
    static const cv::Mat kernel = (cv::Mat_<float>(3, 3) << -1, -1, -1, -1, 9, -1, -1, -1, -1);
    cv::Mat out;
    cv::filter2D(image, out, -1, kernel);
    return out;
}

}  // namespace

cv::Mat opencv_reference_threshold(const cv::Mat& grey) {
    cv::Mat out;
    // A pixel turns white when it exceeds its weighted 11x11 neighbourhood mean minus 2: around a
    // mean of 200, 199 is white and 198 black.
    cv::adaptiveThreshold(grey, out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 11, 2);
    return out;
}

cv::Mat opencv_reference_bw(const cv::Mat& bgr_or_grey) {
    cv::Mat grey = bgr_or_grey;
    if (grey.channels() == 3)
        cv::cvtColor(bgr_or_grey, grey, cv::COLOR_BGR2GRAY);
    cv::Mat denoised;
    cv::fastNlMeansDenoising(opencv_reference_threshold(grey), denoised, 10, 7, 21);
    return sharpen(denoised);
}

cv::Mat opencv_reference_colour(const cv::Mat& bgr) {
    cv::Mat ycrcb, merged, denoised, back;
    cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
    std::vector<cv::Mat> planes;
    cv::split(ycrcb, planes);
    planes[0] = opencv_reference_threshold(planes[0]);
    cv::merge(planes, merged);
    cv::fastNlMeansDenoisingColored(merged, denoised, 10, 10, 7, 21);
    cv::cvtColor(denoised, back, cv::COLOR_YCrCb2BGR);
    return sharpen(back);
}

}  // namespace test_support
