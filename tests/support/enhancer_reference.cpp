/*
 * Applies contrast and then sharpness to 8-bit channels with plain loops. The entry point reduces
 * the image to one grey plane or three colour planes and sends each through enhance_channel on its
 * own. Both steps finish in blend, which starts from a base value (the plane's mean, or the
 * smoothed pixel) and moves towards the source pixel or past it. Contrast is already truncated to
 * 8 bits when sharpness reads it, so swapping or fusing the steps would change pixels.
 */
#include "support/enhancer_reference.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

namespace test_support {

namespace {

// blend(d, v, f): t = d + f * (v - d) in 32-bit floats, clamped, truncated toward zero.
inline std::uint8_t blend(int d, int v, float f) {
    // A factor of 0 gives d, 1 gives v, and more than 1 overshoots: d = 100, v = 150, f = 1.5
    // gives 175, while v = 220 gives 280 and is clamped to 255.
    const float t = static_cast<float>(d) + f * static_cast<float>(v - d);
    // The clamps come before the cast because converting an out-of-range float to an 8-bit integer
    // is undefined.
    if (t <= 0.0f)
        return 0;
    if (t >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(t);
}

// The uniform level of the contrast pivot: the exact mean, rounded half up.
int mean_level(const cv::Mat& channel) {
    std::uint64_t sum = 0;
    for (int y = 0; y < channel.rows; ++y) {
        const std::uint8_t* row = channel.ptr<std::uint8_t>(y);
        for (int x = 0; x < channel.cols; ++x)
            sum += row[x];
    }
    const double count = static_cast<double>(channel.total());
    // Pixels 3 and 4 sum to 7, so 3.5 + 0.5 truncates to 4. The channel needs at least one pixel,
    // as the count is the divisor.
    return static_cast<int>(static_cast<double>(sum) / count + 0.5);
}

cv::Mat enhance_contrast(const cv::Mat& channel, float f) {
    const int d = mean_level(channel);
    cv::Mat out(channel.size(), CV_8U);
    for (int y = 0; y < channel.rows; ++y) {
        const std::uint8_t* in = channel.ptr<std::uint8_t>(y);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < channel.cols; ++x)
            o[x] = blend(d, in[x], f);
    }
    return out;
}

// The 3x3 smoothing (1 1 1 / 1 5 1 / 1 1 1) / 13 of one interior pixel, rows summed
// below, centre, above, each row left to right, from 0.5.
inline std::uint8_t smooth_at(const std::uint8_t* above, const std::uint8_t* centre,
                              const std::uint8_t* below, int x) {
    // Eight weights of 1/13 and one of 5/13 add up to 1, so a flat area keeps its level. Starting
    // from 0.5 turns the final truncation into rounding. Float sums depend on their grouping, so
    // regrouping the terms could tip a pixel to the neighbouring value.
    const float k = static_cast<float>(1.0 / 13.0);
    const float k5 = static_cast<float>(5.0 / 13.0);
    float ss = 0.5f;
    ss += static_cast<float>(below[x - 1]) * k + static_cast<float>(below[x]) * k +
          static_cast<float>(below[x + 1]) * k;
    ss += static_cast<float>(centre[x - 1]) * k + static_cast<float>(centre[x]) * k5 +
          static_cast<float>(centre[x + 1]) * k;
    ss += static_cast<float>(above[x - 1]) * k + static_cast<float>(above[x]) * k +
          static_cast<float>(above[x + 1]) * k;
    if (ss <= 0.0f)
        return 0;
    if (ss >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(ss);
}

cv::Mat enhance_sharpness(const cv::Mat& channel, float f) {
    // Results go to a copy, so the neighbours read from channel are never already sharpened.
    cv::Mat out = channel.clone();  // border rows and columns stay as they are
    if (channel.rows < 3 || channel.cols < 3) {
        return out;
    }
    for (int y = 1; y + 1 < channel.rows; ++y) {
        const std::uint8_t* above = channel.ptr<std::uint8_t>(y - 1);
        const std::uint8_t* centre = channel.ptr<std::uint8_t>(y);
        const std::uint8_t* below = channel.ptr<std::uint8_t>(y + 1);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 1; x + 1 < channel.cols; ++x) {
            o[x] = blend(smooth_at(above, centre, below, x), centre[x], f);
        }
    }
    return out;
}

// L = (R * 19595 + G * 38470 + B * 7471 + 32768) >> 16.
cv::Mat to_grey(const cv::Mat& image) {
    if (image.channels() == 1) {
        // Shares the caller's pixels without copying; enhance_contrast only reads them and writes
        // to a new Mat.
        return image;
    }
    const int step = image.channels();
    cv::Mat grey(image.size(), CV_8U);
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* in = image.ptr<std::uint8_t>(y);
        std::uint8_t* o = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x, in += step) {
            // The weights sum to 65536, so white stays 255, and 32768 rounds to nearest. Red is
            // in[2] because the channels are in B,G,R order.
            o[x] = static_cast<std::uint8_t>(
                (in[2] * 19595u + in[1] * 38470u + in[0] * 7471u + 32768u) >> 16);
        }
    }
    return grey;
}

cv::Mat enhance_channel(const cv::Mat& channel, float contrast, float sharpness) {
    return enhance_sharpness(enhance_contrast(channel, contrast), sharpness);
}

}  // namespace

cv::Mat enhancer_reference(const cv::Mat& image, bool black_and_white, double contrast,
                           double sharpness) {
    const auto fc = static_cast<float>(contrast);
    const auto fs = static_cast<float>(sharpness);
    if (black_and_white) {
        return enhance_channel(to_grey(image), fc, fs);
    }
    std::vector<cv::Mat> planes;
    if (image.channels() == 1) {
        // The three headers share one buffer; the loop below replaces each plane instead of
        // writing into it.
        planes.assign(3, image);  // a grey source becomes three equal channels
    } else {
        cv::split(image, planes);
        planes.resize(3);  // alpha is dropped, not blended
    }
    for (auto& plane : planes) {
        plane = enhance_channel(plane, fc, fs);
    }
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

}  // namespace test_support
