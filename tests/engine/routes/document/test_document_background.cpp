// The paper's brightness under the text: it follows the light, not the print.

#include "routes/document/area_reduction.h"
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

// The page is reduced by the library's weights and rounding, reproduced: the reduction may
// get faster, the backgrounds may not move. Sides that the factor does not divide (the
// route rounds the reduced size up), windows into wider images, every channel count.
namespace {

struct AreaCase {
    cv::Size source, reduced;
    int channels;
};

class AreaReduction : public testing::TestWithParam<AreaCase> {};

}  // namespace

TEST_P(AreaReduction, SamePixelsAsTheLibrarysAreaResize) {
    const AreaCase& c = GetParam();
    cv::Mat image(c.source + cv::Size(5, 2), CV_8UC(c.channels));
    cv::randu(image, 0, 256);
    const cv::Mat roi = image(cv::Rect({2, 1}, c.source));
    // Flat patches and a fine checker of two levels: sums that land on and near halves.
    roi(cv::Rect(0, 0, c.source.width / 3, c.source.height / 3)).setTo(cv::Scalar::all(200));
    cv::Mat checker = roi(cv::Rect(c.source.width / 3, 0, c.source.width / 3, c.source.height / 2));
    for (int y = 0; y < checker.rows; ++y) {
        for (int x = 0; x < checker.cols * c.channels; ++x) {
            checker.ptr<std::uint8_t>(y)[x] = (x / c.channels + y) % 2 == 0 ? 17 : 18;
        }
    }
    cv::Mat expected;
    cv::resize(roi, expected, c.reduced, 0, 0, cv::INTER_AREA);
    const cv::Mat reduced = engine::document::area_reduced(roi, c.reduced);
    ASSERT_EQ(reduced.size(), expected.size());
    ASSERT_EQ(reduced.type(), expected.type());
    EXPECT_EQ(cv::norm(reduced, expected, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AreaReduction,
    testing::Values(AreaCase{{2022, 2465}, {506, 617}, 1}, AreaCase{{2022, 2465}, {506, 617}, 3},
                    AreaCase{{4000, 3000}, {500, 375}, 3}, AreaCase{{1601, 1203}, {401, 301}, 1},
                    AreaCase{{803, 601}, {201, 151}, 4}, AreaCase{{333, 97}, {84, 25}, 2},
                    AreaCase{{20000, 3}, {2500, 1}, 1}, AreaCase{{7, 5}, {2, 2}, 3},
                    AreaCase{{1000, 999}, {1000, 500}, 1}, AreaCase{{640, 480}, {213, 160}, 3}),
    [](const testing::TestParamInfo<AreaCase>& row) {
        const AreaCase& c = row.param;
        return std::to_string(c.source.width) + "x" + std::to_string(c.source.height) + "_to_" +
               std::to_string(c.reduced.width) + "x" + std::to_string(c.reduced.height) + "_c" +
               std::to_string(c.channels);
    });
