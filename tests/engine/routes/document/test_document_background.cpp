// The paper's brightness under the text: it follows the light, not the print.

#include "routes/document/document_background.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int paper_level = 230;

// A vignette that darkens the frame's corners to `corner` of the centre's light.
cv::Mat vignette(cv::Size size, double corner) {
    cv::Mat light(size, CV_32FC1);
    const double cx = size.width / 2.0, cy = size.height / 2.0;
    const double far = std::hypot(cx, cy);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const double r = std::hypot(x - cx, y - cy) / far;
            light.at<float>(y, x) = static_cast<float>(1.0 - (1.0 - corner) * r * r);
        }
    }
    return light;
}

// Lines of dense print across the page's width, as a reduced picture joins them: blocks
// of ink a few pixels apart, the way small Chinese characters stand in a line.
cv::Mat dense_lines(cv::Size size, cv::Mat& rows_of_text) {
    cv::Mat page(size, CV_32FC1, cv::Scalar(paper_level));
    rows_of_text = cv::Mat::zeros(size, CV_8UC1);
    for (int top = 20; top + 14 < size.height - 20; top += 40) {
        for (int x = 20; x + 12 < size.width - 20; x += 16) {
            cv::rectangle(page, cv::Rect(x, top, 12, 14), cv::Scalar(40), cv::FILLED);
            cv::rectangle(page, cv::Rect(x + 3, top + 3, 6, 3), cv::Scalar(paper_level),
                          cv::FILLED);
        }
        rows_of_text.rowRange(top, top + 14).colRange(20, size.width - 20).setTo(255);
    }
    return page;
}

}  // namespace

// Over a vignette, a line of text joined into one region by the reduction must not take
// the darker paper at its ends along its whole length (a ghost of each line in the
// background, which makes the ink under it read lighter).
TEST(DocumentBackground, PaperUnderTextFollowsTheLightNotThePrint) {
    const cv::Size size(1600, 1200);
    cv::Mat text_rows;
    const cv::Mat light = vignette(size, 0.35);
    cv::Mat image;
    cv::Mat(dense_lines(size, text_rows).mul(light)).convertTo(image, CV_8U);
    const int scale = engine::document::background_scale(size);
    const engine::document::BackgroundRows background(
        engine::document::estimate_background(image, scale), size);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(size.width));
    double worst = 0;  // the largest shortfall under text, as a share of the true paper
    for (int y = 0; y < size.height; ++y) {
        background.row(y, row.data());
        for (int x = 0; x < size.width; ++x) {
            if (text_rows.at<std::uint8_t>(y, x) != 0) {
                const double paper = paper_level * light.at<float>(y, x);
                worst = std::max(worst, (paper - row[static_cast<std::size_t>(x)]) / paper);
            }
        }
    }
    EXPECT_LT(worst, 0.05);  // 7 % with a plain reconstruction
}
