// The document route: flattened light, no invented ink, hues kept, the same pixels
// whatever the threads or vector units, every layout and edge size.

#include "engine/document_route.h"
#include "engine/route.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int page_w = 640;
constexpr int page_h = 480;

// Black text on light paper, and where its ink is (255 = ink).
struct Page {
    cv::Mat image;     // B,G,R
    cv::Mat ink_mask;  // 1 channel
};

Page text_page(cv::Scalar paper = {236, 240, 242}, cv::Scalar ink = {30, 30, 30}) {
    Page page{cv::Mat(page_h, page_w, CV_8UC3, paper), cv::Mat::zeros(page_h, page_w, CV_8UC1)};
    for (int line = 0; line < 8; ++line) {
        const cv::Point origin(30, 60 + line * 52);
        const std::string text = "Text line " + std::to_string(line) + " clear print";
        cv::putText(page.image, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, ink, 2, cv::LINE_AA);
        cv::putText(page.ink_mask, text, origin, cv::FONT_HERSHEY_SIMPLEX, 1.0, 255, 2, cv::LINE_8);
    }
    return page;
}

// The light falling off from left (full) to right (`darkest` of it), plus sensor grain.
cv::Mat under_gradient(const cv::Mat& image, double darkest, double grain, int seed = 3) {
    cv::Mat light(image.size(), CV_32FC1);
    for (int x = 0; x < image.cols; ++x) {
        light.col(x).setTo(1.0 - (1.0 - darkest) * x / (image.cols - 1));
    }
    cv::Mat lit;
    image.convertTo(lit, CV_32F);
    std::vector<cv::Mat> channels;
    cv::split(lit, channels);
    for (cv::Mat& c : channels) {
        c = c.mul(light);
    }
    cv::merge(channels, lit);
    cv::Mat noise(image.size(), lit.type());
    cv::RNG(static_cast<unsigned>(seed)).fill(noise, cv::RNG::NORMAL, 0, grain);
    cv::Mat out;
    cv::Mat(lit + noise).convertTo(out, CV_8U);
    return out;
}

// Paper: farther than a few pixels from any ink.
cv::Mat paper_mask(const cv::Mat& ink_mask) {
    cv::Mat near_ink;
    cv::dilate(ink_mask, near_ink, cv::Mat::ones(9, 9, CV_8U));
    return near_ink == 0;
}

cv::Mat ink_core(const cv::Mat& ink_mask) {
    cv::Mat core;
    cv::erode(ink_mask, core, cv::Mat::ones(2, 2, CV_8U));
    return core;
}

double share_below(const cv::Mat& grey, int level, const cv::Mat& mask) {
    return static_cast<double>(cv::countNonZero((grey < level) & mask)) / cv::countNonZero(mask);
}

TEST(DocumentRoute, TextUnderAFallingLightComesOutOnUniformWhitePaper) {
    const Page page = text_page();
    const cv::Mat source = under_gradient(page.image, 0.45, 5.0);
    const cv::Mat paper = paper_mask(page.ink_mask);
    const cv::Mat core = ink_core(page.ink_mask);

    const cv::Mat bw = engine::run_document_route(source, true);
    ASSERT_EQ(bw.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero((bw != 255) & paper), 0) << "speckle or shading on the paper";
    EXPECT_GT(share_below(bw, 128, core), 0.95) << "strokes lost";

    const cv::Mat colour = engine::run_document_route(source, false);
    ASSERT_EQ(colour.type(), CV_8UC3);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::Scalar mean, stddev;
    cv::meanStdDev(grey, mean, stddev, paper);
    EXPECT_GE(mean[0], 245.0);
    EXPECT_LE(stddev[0], 3.0);
    EXPECT_GT(share_below(grey, 100, core), 0.9) << "ink not darkened";
}

TEST(DocumentRoute, BlankNoisyPageInventsNoInk) {
    const cv::Mat blank(page_h, page_w, CV_8UC3, cv::Scalar(205, 212, 218));
    for (const double grain : {2.0, 8.0, 16.0}) {
        SCOPED_TRACE(grain);
        const cv::Mat source = under_gradient(blank, 0.6, grain, 7);
        EXPECT_EQ(cv::countNonZero(engine::run_document_route(source, true) != 255), 0);
        cv::Mat grey;
        cv::cvtColor(engine::run_document_route(source, false), grey, cv::COLOR_BGR2GRAY);
        EXPECT_LT(share_below(grey, 200, cv::Mat(grey.size(), CV_8U, 255)), 1e-4);
        EXPECT_GE(cv::mean(grey)[0], 250.0);
    }
}

TEST(DocumentRoute, ColourStyleKeepsARedStampRedAndBlackTextBlack) {
    Page page = text_page();
    cv::Mat stamp = cv::Mat::zeros(page.image.size(), CV_8UC1);
    cv::circle(stamp, {480, 240}, 70, 255, 10);
    page.image.setTo(cv::Scalar(50, 45, 190), stamp);  // B,G,R: red ink
    const cv::Mat result = engine::run_document_route(under_gradient(page.image, 0.7, 4.0), false);

    const cv::Mat ring_core = ink_core(stamp & ~page.ink_mask);
    const cv::Scalar red = cv::mean(result, ring_core);
    EXPECT_GT(red[2], red[1] + 100) << "R vs G";
    EXPECT_GT(red[2], red[0] + 100) << "R vs B";
    const cv::Scalar black = cv::mean(result, ink_core(page.ink_mask & ~stamp));
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(black[c], 90.0) << "channel " << c;
    }
}

TEST(DocumentRoute, SamePixelsOnAnyThreadCountAndWithOrWithoutVectorPaths) {
    const Page page = text_page();
    const cv::Mat source = under_gradient(page.image, 0.5, 12.0);  // grain: smoothing runs
    const int threads = cv::getNumThreads();
    for (const bool bw : {true, false}) {
        SCOPED_TRACE(bw ? "bw" : "color");
        cv::setNumThreads(4);
        const cv::Mat reference = engine::run_document_route(source, bw);
        cv::setNumThreads(1);
        const cv::Mat one_thread = engine::run_document_route(source, bw);
        cv::setUseOptimized(false);
        const cv::Mat plain = engine::run_document_route(source, bw);
        cv::setUseOptimized(true);
        EXPECT_EQ(cv::norm(reference, one_thread, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(reference, plain, cv::NORM_INF), 0.0);
    }
    cv::setNumThreads(threads);
}

struct ShapeCase {
    int width;
    int height;
    int channels;
};

std::string name_of(const ShapeCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_c" +
           std::to_string(c.channels);
}

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << name_of(c);
}

class DocumentRouteShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(DocumentRouteShapes, EveryLayoutAndEdgeSizeGivesAResultOfItsSize) {
    const ShapeCase& c = GetParam();
    cv::Mat source(c.height, c.width, CV_8UC(c.channels));
    cv::RNG(11).fill(source, cv::RNG::UNIFORM, 0, 256);
    for (const engine::ColorMode mode : {engine::ColorMode::bw, engine::ColorMode::color}) {
        SCOPED_TRACE(engine::color_mode_name(mode));
        const cv::Mat result =
            engine::run_route(source, {engine::Method::document, mode, 1.5, 2.0});
        EXPECT_EQ(result.size(), source.size());
        EXPECT_EQ(result.type(), mode == engine::ColorMode::bw ? CV_8UC1 : CV_8UC3);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DocumentRouteShapes,
                         testing::Values(ShapeCase{1, 1, 1}, ShapeCase{1, 1, 3}, ShapeCase{1, 9, 4},
                                         ShapeCase{9, 1, 1}, ShapeCase{2, 2, 3},
                                         ShapeCase{700, 3, 4}, ShapeCase{3, 1200, 1},
                                         ShapeCase{641, 479, 3}, ShapeCase{600, 400, 4}),
                         [](const testing::TestParamInfo<ShapeCase>& row) {
                             return name_of(row.param);
                         });

// A grey source in colour gives three equal channels, the same as its grey result would
// be in colour from a three-channel copy.
TEST(DocumentRoute, GreySourceInColourGivesThreeEqualChannels) {
    cv::Mat grey;
    cv::cvtColor(under_gradient(text_page().image, 0.6, 6.0), grey, cv::COLOR_BGR2GRAY);
    const cv::Mat from_grey = engine::run_document_route(grey, false);
    cv::Mat widened;
    cv::cvtColor(grey, widened, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(cv::norm(from_grey, engine::run_document_route(widened, false), cv::NORM_INF), 0.0);
}

// ---------------------------------------------------------------- scale and ink

// Dark ink share of a grey or B,G,R image.
double ink_share(const cv::Mat& image) {
    cv::Mat grey = image;
    if (image.channels() == 3) {
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    }
    return static_cast<double>(cv::countNonZero(grey < 128)) / static_cast<double>(grey.total());
}

// The same printed page at 1/1, 1/2 and 1/4 of its size, each with the same light (a dark
// side) and the same grain in grey levels, as a camera at three resolutions gives it.
// Not met yet: at 1/4 the strokes come out about a fifth bolder than the print, and the
// three sizes differ by about a third; enable once the route keeps them.
TEST(DocumentRoute, DISABLED_ThePageAtThreeResolutionsKeepsItsInkAsPrinted) {
    const Page large = text_page();
    cv::Mat big_print;
    cv::resize(large.image, big_print, {}, 2.0, 2.0, cv::INTER_CUBIC);  // 1280 x 960
    std::vector<double> shares;
    for (const int divisor : {1, 2, 4}) {
        SCOPED_TRACE(divisor);
        cv::Mat print;
        cv::resize(big_print, print, {}, 1.0 / divisor, 1.0 / divisor, cv::INTER_AREA);
        const double printed = ink_share(print);
        const cv::Mat bw = engine::run_document_route(under_gradient(print, 0.45, 6.0), true);
        const double share = ink_share(bw);
        EXPECT_NEAR(share / printed, 1.0, 0.15) << "printed " << printed << ", bw " << share;
        shares.push_back(share);
    }
    const auto [low, high] = std::minmax_element(shares.begin(), shares.end());
    EXPECT_LT(*high / *low, 1.2) << "the three sizes disagree";
}

// A hand's shadow with a hard edge that runs off the bottom of the frame: the paper in
// the shadow, and where its edge meets the border, is as white as the lit paper.
// Not met yet: the paper's estimate cannot follow so sharp an edge, and a dark seam and a
// blob where it meets the border are left; enable once the route clears them.
TEST(DocumentRoute, DISABLED_PaperInAShadowReachingTheBorderComesOutWhiteInBothStyles) {
    const Page page = text_page();
    cv::Mat light(page.image.size(), CV_32F, cv::Scalar(1.0));
    const std::vector<cv::Point> hand = {{0, 90}, {360, 40}, {500, 480}, {0, 480}};
    cv::fillPoly(light, std::vector<std::vector<cv::Point>>{hand}, cv::Scalar(0.45));
    cv::GaussianBlur(light, light, cv::Size(0, 0), 2.0);
    cv::Mat lit;
    page.image.convertTo(lit, CV_32F);
    std::vector<cv::Mat> channels;
    cv::split(lit, channels);
    for (cv::Mat& c : channels) {
        c = c.mul(light);
    }
    cv::merge(channels, lit);
    cv::Mat noise(lit.size(), lit.type());
    cv::RNG(5).fill(noise, cv::RNG::NORMAL, 0, 4.0);
    cv::Mat source;
    cv::Mat(lit + noise).convertTo(source, CV_8U);

    const cv::Mat paper = paper_mask(page.ink_mask);
    const cv::Mat shaded = paper & (light < 0.5f);
    const cv::Mat bright = paper & (light > 0.99f);
    const cv::Mat bw = engine::run_document_route(source, true);
    EXPECT_EQ(cv::countNonZero((bw != 255) & paper), 0) << "blobs or speckle on the paper";
    cv::Mat grey;
    cv::cvtColor(engine::run_document_route(source, false), grey, cv::COLOR_BGR2GRAY);
    EXPECT_GE(cv::mean(grey, shaded)[0], 250.0);
    EXPECT_NEAR(cv::mean(grey, shaded)[0], cv::mean(grey, bright)[0], 3.0);
    EXPECT_EQ(cv::countNonZero((grey < 200) & paper), 0) << "dark specks on the paper";
}

// Fine print under three lights: a ring's counter stays open and a one-pixel hairline
// stays joined along its whole length in black-and-white.
struct InkCase {
    const char* name;
    cv::Scalar paper, ink;
    double darkest;  // the light at the page's far side
};

class DocumentRouteFinePrint : public testing::TestWithParam<InkCase> {};

TEST_P(DocumentRouteFinePrint, CountersStayOpenAndHairlinesStayJoined) {
    const InkCase& c = GetParam();
    cv::Mat print(page_h, page_w, CV_8UC3, c.paper);
    for (int i = 0; i < 12; ++i) {
        cv::circle(print, {40 + 45 * i, 100}, 6, c.ink, 3, cv::LINE_AA);  // counter 3 px wide
        cv::putText(print, "Mag", {30 + 50 * i, 200}, cv::FONT_HERSHEY_SIMPLEX, 0.8, c.ink, 2,
                    cv::LINE_AA);
    }
    cv::line(print, {30, 300}, {610, 318}, c.ink, 1, cv::LINE_AA);  // a hairline
    const cv::Mat bw = engine::run_document_route(under_gradient(print, c.darkest, 3.0), true);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(bw.at<std::uint8_t>(100, 40 + 45 * i), 255) << "counter " << i << " closed";
    }
    for (int x = 32; x <= 608; ++x) {
        const int y = 300 + (x - 30) * 18 / 580;
        cv::Mat column = bw(cv::Range(y - 2, y + 3), cv::Range(x, x + 1));
        double darkest = 255;
        cv::minMaxLoc(column, &darkest);
        EXPECT_LT(darkest, 128) << "hairline broken at x = " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lights, DocumentRouteFinePrint,
    testing::Values(InkCase{"clean", {240, 240, 240}, {30, 30, 30}, 1.0},
                    InkCase{"faded", {178, 178, 178}, {120, 120, 120}, 1.0},
                    InkCase{"falling_light", {235, 238, 240}, {40, 40, 40}, 0.4}),
    [](const testing::TestParamInfo<InkCase>& row) { return std::string(row.param.name); });

}  // namespace
