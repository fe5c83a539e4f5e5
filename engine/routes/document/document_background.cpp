#include "document_background.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace engine::document {

namespace {

constexpr int pixels_per_reduced_pixel = 500;  // longer side / this = the factor
constexpr int max_scale = 8;
// The closing's window spans about 3% of the page's longer side, at least 7 reduced
// pixels: it fills body text, headings, stamps and Chinese characters' dense strokes,
// while the light changes little across it.
constexpr int closing_percent = 3;
constexpr int min_closing_size = 7;
constexpr int median_size = 5;
constexpr int weight_one = 256;

// Source position of a destination index under the pixel-centre mapping, as 1/256 steps.
void centre_mapping(int full, int small, std::vector<int>& first, std::vector<int>& weight) {
    first.resize(static_cast<std::size_t>(full));
    weight.resize(static_cast<std::size_t>(full));
    for (int i = 0; i < full; ++i) {
        // s = (i + 0.5) * small / full - 0.5, in fixed point with 8 fraction bits.
        const long long num =
            (2LL * i + 1) * small * weight_one - static_cast<long long>(full) * weight_one;
        const long long s =
            num >= 0 ? num / (2LL * full) : -((-num + 2LL * full - 1) / (2LL * full));
        long long s0 = s >= 0 ? s / weight_one : -((-s + weight_one - 1) / weight_one);
        long long w = s - s0 * weight_one;
        if (s0 < 0) {
            s0 = 0;
            w = 0;
        }
        if (s0 >= small - 1) {
            s0 = small - 1;
            w = 0;
        }
        first[static_cast<std::size_t>(i)] = static_cast<int>(s0);
        weight[static_cast<std::size_t>(i)] = static_cast<int>(w);
    }
}

}  // namespace

int background_scale(cv::Size size) {
    return std::clamp(std::max(size.width, size.height) / pixels_per_reduced_pixel, 1, max_scale);
}

cv::Mat estimate_background(const cv::Mat& image, int scale) {
    const cv::Size reduced((image.cols + scale - 1) / scale, (image.rows + scale - 1) / scale);
    cv::Mat small;
    if (scale == 1) {
        // Grain left in would make the closing follow the brightest specks of it.
        cv::GaussianBlur(image, small, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE);
    } else {
        cv::resize(image, small, reduced, 0, 0, cv::INTER_AREA);
    }
    const int longer = std::max(image.cols, image.rows);
    const int closing_size = std::max(min_closing_size, longer * closing_percent / 100 / scale) | 1;
    const cv::Mat window =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(closing_size, closing_size));
    // Outside the page counts as neither paper nor ink (the library's default border for
    // morphology): a replicated border would carry a shadow's edge straight on past the
    // page's rim and let the paper's light bulge into the shadow there.
    cv::morphologyEx(small, small, cv::MORPH_CLOSE, window);
    cv::medianBlur(small, small, median_size);
    cv::GaussianBlur(small, small, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE);
    return small;
}

BackgroundRows::BackgroundRows(const cv::Mat& small, cv::Size full) {
    // Across: the library's bilinear resize, exact in fixed point for 8-bit images (the
    // same pixels on every machine) and vectorised; down: row by row in row().
    cv::resize(small, wide_, cv::Size(full.width, small.rows), 0, 0, cv::INTER_LINEAR);
    centre_mapping(full.height, small.rows, y0_, wy_);
}

void BackgroundRows::row(int y, std::uint8_t* out) const {
    const int n = wide_.cols * wide_.channels();
    const int y0 = y0_[static_cast<std::size_t>(y)];
    const auto wy = static_cast<std::uint16_t>(wy_[static_cast<std::size_t>(y)]);
    const auto wu = static_cast<std::uint16_t>(weight_one - wy);
    const std::uint8_t* upper = wide_.ptr<std::uint8_t>(y0);
    const std::uint8_t* lower = wide_.ptr<std::uint8_t>(std::min(y0 + 1, wide_.rows - 1));
    for (int i = 0; i < n; ++i) {
        // At most 255 * 256 + 128: 16 bits suffice.
        const auto v = static_cast<std::uint16_t>(upper[i] * wu + lower[i] * wy + weight_one / 2);
        out[i] = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace engine::document
