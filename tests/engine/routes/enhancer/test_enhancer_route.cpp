/*
 * Checks the enhancer route's pixels in two ways: against small images whose results are worked
 * out by hand, and against a reference implementation on larger or harder images. The hand cases
 * also go through the reference, so later comparisons with it rest on that same arithmetic. Most
 * tests loop over the executions built from the available instruction sets and several thread
 * counts, and expect one identical answer from them all; the active execution is put in the
 * failure trace. Separate tests cover the rules for channels, alpha, regions and the untouched
 * source.
 */
#include "engine/enhancer_route.h"
#include "support/enhancer_reference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using engine::EnhancerExecution;
using engine::run_enhancer_route;
using engine::enhancer::Isa;
using test_support::count_differences;
using test_support::enhancer_reference;

// ---------------------------------------------------------------------------------------
// Helpers.

std::vector<int> values_of(const cv::Mat& m) {
    // Flattens an image row by row with its channels interleaved, fetching each row's pointer anew
    // so that gaps between rows are skipped. It reads single bytes, so the image must be 8-bit.
    // The shape is lost: a 2x3 and a 3x2 image with the same bytes give equal lists.
    std::vector<int> v;
    for (int y = 0; y < m.rows; ++y) {
        const std::uint8_t* row = m.ptr<std::uint8_t>(y);
        for (int x = 0; x < m.cols * m.channels(); ++x)
            v.push_back(row[x]);
    }
    return v;
}

// Every way the route can run on this machine: each instruction set, one thread and several.
std::vector<EnhancerExecution> all_executions() {
    // The list is the full product of instruction sets and thread counts, so two sets give eight
    // entries. The isa is filled in for each one, which describe() depends on.
    std::vector<EnhancerExecution> all;
    for (Isa isa : engine::enhancer::available_isas()) {
        for (int threads : {1, 2, 3, 5})
            all.push_back({isa, threads});
    }
    return all;
}

// The isa is dereferenced without a check, so pass only an execution that names one.
std::string describe(const EnhancerExecution& e) {
    return std::string(engine::enhancer::isa_name(*e.isa)) + " x" + std::to_string(e.threads);
}

// ---------------------------------------------------------------------------------------
// Hand-checked pixels (grey source, black-and-white, so the conversion is the identity).

struct HandCase {
    // Also becomes the last part of the test's name, so it must be unique among the cases and hold
    // only letters, digits and underscores.
    const char* name;
    // Rows come first here, while ExactCase puts columns first; a swapped pair still passes the
    // size check below, because only the product is compared.
    int rows, cols;
    // Contrast moves a value to pivot + contrast * (value - pivot), where the pivot is the image's
    // mean rounded half up. Sharpness does the same around the smoothed value of each pixel. A
    // factor of 1.0 therefore switches its step off, which lets a case test one step alone.
    double contrast, sharpness;
    std::vector<int> in;
    // Both lists are row by row, one grey byte per pixel. Smoothing weighs the centre 5 and its
    // eight neighbours 1 each, divides by 13 and rounds to nearest. In border_5x4 the pixel at
    // (3,1) has neighbours 126 and 150 among 100s: 76 / 13 = 5.8 gives 106, and 3 * 100 - 2 * 106
    // = 88.
    std::vector<int> expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of a dump of the struct's bytes.
void PrintTo(const HandCase& c, std::ostream* os) {
    *os << c.name;
}

// One bright pixel on a dark 3x3 ground.
// clang-format off
const std::vector<int> spike = {10,  10, 10,
                                10, 140, 10,
                                10,  10, 10};
// clang-format on

class HandChecked : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandChecked, MatchesHandArithmetic) {
    const HandCase& c = GetParam();
    // Must come before the copy below, which indexes the input list up to rows * cols without any
    // check of its own.
    ASSERT_EQ(c.in.size(), static_cast<std::size_t>(c.rows * c.cols));
    cv::Mat in(c.rows, c.cols, CV_8UC1);
    // One flat index is enough because a newly allocated matrix has no gaps between its rows.
    for (int i = 0; i < c.rows * c.cols; ++i)
        in.data[i] = static_cast<std::uint8_t>(c.in[static_cast<std::size_t>(i)]);
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        const cv::Mat out = run_enhancer_route(in, true, c.contrast, c.sharpness, e);
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(values_of(out), c.expected);
    }
    // Holds the reference to the same hand-worked values, since the larger tests take its output
    // as the truth.
    EXPECT_EQ(values_of(enhancer_reference(in, true, c.contrast, c.sharpness)), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Enhancer, HandChecked,
    ::testing::Values(
        // mean 25 -> pivot 25; 25 + 2 * (10 - 25) = -5 clamps to 0.
        HandCase{"contrast_2x2", 2, 2, 2.0, 1.0,
                 {10, 20,
                  30, 40},
                 {0, 15,
                  35, 55}},
        // mean 10.5 rounds half up to 11.
        HandCase{"contrast_half_up", 1, 2, 2.0, 1.0, {10, 11}, {9, 11}},
        // pivot 238 (237.5 half up): 238 + 3 * 12 = 274 clamps to 255.
        HandCase{"contrast_clamps_high", 1, 4, 3.0, 1.0, {200, 250, 250, 250}, {124, 255, 255, 255}},
        // pivot 128 (127.5 half up); 128 + 0.5 * 127 = 191.5 truncates to 191.
        HandCase{"contrast_truncates", 1, 2, 0.5, 1.0, {0, 255}, {64, 191}},
        // 0.5 halves every distance to the mean 130.
        HandCase{"contrast_halves", 1, 4, 0.5, 1.0, {100, 120, 140, 160}, {115, 125, 135, 145}},
        // Smoothed centre (8 * 10 + 5 * 140) / 13 = 60; 60 + 2 * 80 = 220; borders kept.
        HandCase{"sharpen_spike", 3, 3, 1.0, 2.0, spike,
                 {10,  10, 10,
                  10, 220, 10,
                  10,  10, 10}},
        // 60 + 0.5 * 80 = 100.
        HandCase{"soften_spike", 3, 3, 1.0, 0.5, spike,
                 {10,  10, 10,
                  10, 100, 10,
                  10,  10, 10}},
        // (1,1): 676 / 13 = 52, 52 + 2 * 78 = 208.  (2,1): 260 / 13 = 20, 20 + 2 * 6 = 32.
        HandCase{"sharpen_4x3", 3, 4, 1.0, 2.0,
                 {0,   0,  0, 0,
                  0, 130, 26, 0,
                  0,   0,  0, 0},
                 {0,   0,  0, 0,
                  0, 208, 32, 0,
                  0,   0,  0, 0}},
        // Contrast first: pivot 101 (913 / 9) gives 99 and 125; then 1417 / 13 = 109,
        // 109 + 2 * 16 = 141. (Sharpness first would give 140.)
        HandCase{"contrast_then_sharpen", 3, 3, 2.0, 2.0,
                 {100, 100, 100,
                  100, 113, 100,
                  100, 100, 100},
                 {99,  99, 99,
                  99, 141, 99,
                  99,  99, 99}},
        // Sharpness 3: out = 3v - 2 * smoothed. (1,1): (50 + 5 * 13) / 13 -> 100 + 9,
        // 100 + 39 - 18 = 121; (3,2): (50 + 5 * 26) / 13 -> 100 + 14, 100 + 78 - 28 = 150.
        // The border rows and columns (corners 150) stay as they are.
        HandCase{"border_5x4", 4, 5, 1.0, 3.0,
                 {150, 100, 100, 100, 150,
                  100, 113, 100, 100, 100,
                  100, 100, 100, 126, 100,
                  150, 100, 100, 100, 150},
                 {150, 100, 100, 100, 150,
                  100, 121,  94,  88, 100,
                  100,  90,  94, 150, 100,
                  150, 100, 100, 100, 150}},
        // Under 3 pixels in a dimension: contrast only (pivot 55: 2v - 55, clamped at 0),
        // sharpness leaves it alone.
        HandCase{"narrow_2x5", 5, 2, 2.0, 3.0,
                 {10,  20,
                  30,  40,
                  50,  60,
                  70,  80,
                  90, 100},
                 {0,     0,
                  5,    25,
                  45,   65,
                  85,  105,
                  125, 145}},
        HandCase{"flat_5x1", 1, 5, 1.0, 5.0, {0, 10, 250, 10, 0}, {0, 10, 250, 10, 0}},
        HandCase{"single_pixel", 1, 1, 3.0, 5.0, {77}, {77}}),
    [](const ::testing::TestParamInfo<HandCase>& case_info) {
        return std::string(case_info.param.name);
    });
// clang-format on

// ---------------------------------------------------------------------------------------
// Colour and layout rules.

TEST(EnhancerRoute, ColourChannelsUseTheirOwnMeans) {
    // Left half R,G,B = 190,0,40, right half 210,0,60 (stored B,G,R).
    cv::Mat in(4, 6, CV_8UC3);
    // Blue averages 50 and red 200, so at contrast 2 the left half becomes 2 * 40 - 50 = 30 and 2
    // * 190 - 200 = 180. A single pivot shared by the channels would miss these values. Green is 0
    // throughout and stays 0.
    for (int y = 0; y < in.rows; ++y) {
        for (int x = 0; x < in.cols; ++x) {
            in.at<cv::Vec3b>(y, x) = x < 3 ? cv::Vec3b(40, 0, 190) : cv::Vec3b(60, 0, 210);
        }
    }
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        const cv::Mat colour = run_enhancer_route(in, false, 2.0, 1.0, e);
        ASSERT_EQ(colour.type(), CV_8UC3);
        // Grey is taken before contrast, and the numbers tell the orders apart: converting the
        // finished colour pixel (30, 0, 180) would give 57 on the left, not the expected 56.
        const cv::Mat bw = run_enhancer_route(in, true, 2.0, 1.0, e);
        ASSERT_EQ(bw.type(), CV_8UC1);
        for (int y = 0; y < in.rows; ++y) {
            for (int x = 0; x < in.cols; ++x) {
                SCOPED_TRACE("x=" + std::to_string(x) + " y=" + std::to_string(y));
                EXPECT_EQ(colour.at<cv::Vec3b>(y, x),
                          x < 3 ? cv::Vec3b(30, 0, 180) : cv::Vec3b(70, 0, 220));
                // Grey 61 and 70, pivot 66 (65.5 half up): 56 and 74.
                EXPECT_EQ(bw.at<std::uint8_t>(y, x), x < 3 ? 56 : 74);
            }
        }
    }
}

TEST(EnhancerRoute, UniformImagesPassUnchanged) {
    // On a flat image the pivot and the smoothed value both equal the pixel, so each factor
    // multiplies a distance of zero. Factors with no exact binary form, such as 2.3456, are
    // included because a rounding slip would show up as a level off by one.
    const std::vector<std::pair<double, double>> factors = {
        {0.5, 0.5}, {1.0, 1.0}, {3.0, 5.0}, {2.3456, 0.7}, {0.5, 5.0}};
    for (const cv::Scalar& colour :
         {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255), cv::Scalar(12, 200, 255)}) {
        const cv::Mat in(7, 9, CV_8UC3, colour);
        cv::Mat in_grey;
        // Takes the green channel, giving grey levels 0, 255 and 200; this is the level the trace
        // prints as colour[1].
        cv::extractChannel(in, in_grey, 1);
        for (const auto& [c, s] : factors) {
            for (const auto& e : all_executions()) {
                SCOPED_TRACE(describe(e) + " contrast " + std::to_string(c) + " sharpness " +
                             std::to_string(s) + " level " + std::to_string(colour[1]));
                EXPECT_EQ(count_differences(run_enhancer_route(in, false, c, s, e), in), 0);
                EXPECT_EQ(count_differences(run_enhancer_route(in_grey, true, c, s, e), in_grey),
                          0);
            }
        }
    }
}

// With both factors at 1.0 the distances to the pivot and to the smoothed value come back whole,
// so any difference seen here comes from the channel conversion.
TEST(EnhancerRoute, FactorsOneGiveTheConversionOnly) {
    const cv::Mat bgr = test_support::make_noise(37, 11, CV_8UC3, 5);
    const cv::Mat bgra = test_support::make_noise(37, 11, CV_8UC4, 6);
    const cv::Mat g = test_support::make_noise(37, 11, CV_8UC1, 7);
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        // Colour: B,G,R as stored, alpha dropped, grey copied into three channels.
        EXPECT_EQ(count_differences(run_enhancer_route(bgr, false, 1.0, 1.0, e), bgr), 0);
        cv::Mat bgra_as_bgr;
        cv::cvtColor(bgra, bgra_as_bgr, cv::COLOR_BGRA2BGR);
        EXPECT_EQ(count_differences(run_enhancer_route(bgra, false, 1.0, 1.0, e), bgra_as_bgr), 0);
        cv::Mat g3;
        cv::merge(std::vector<cv::Mat>{g, g, g}, g3);
        EXPECT_EQ(count_differences(run_enhancer_route(g, false, 1.0, 1.0, e), g3), 0);
        // Black-and-white: the fixed-point grey conversion, grey kept as is.
        EXPECT_EQ(count_differences(run_enhancer_route(g, true, 1.0, 1.0, e), g), 0);
        for (const cv::Mat& src : {bgr, bgra}) {
            const cv::Mat out = run_enhancer_route(src, true, 1.0, 1.0, e);
            ASSERT_EQ(out.type(), CV_8UC1);
            for (int y = 0; y < src.rows; ++y) {
                for (int x = 0; x < src.cols; ++x) {
                    const std::uint8_t* p = src.ptr<std::uint8_t>(y) + x * src.channels();
                    // The weights add up to 65536, so white comes out as exactly 255, and adding
                    // 32768 before the shift rounds to nearest. The largest sum, 255 * 65536 +
                    // 32768, fits easily in 32 bits. Stepping by the channel count passes over
                    // alpha, and p[2] is red in both layouts.
                    const unsigned l =
                        (p[2] * 19595u + p[1] * 38470u + p[0] * 7471u + 32768u) >> 16;
                    ASSERT_EQ(out.at<std::uint8_t>(y, x), l) << "x=" << x << " y=" << y;
                }
            }
        }
    }
}

TEST(EnhancerRoute, HandPickedGreyConversion) {
    // (R,G,B) -> L: 255,0,0 -> 76; 0,255,0 -> 150; 0,0,255 -> 29; 255,255,255 -> 255.
    cv::Mat in(1, 4, CV_8UC3);
    // Pixels are stored B,G,R, so this first one is pure red. Green shows that the conversion
    // rounds: 255 * 38470 / 65536 is 149.7, which must give 150, where plain truncation would give
    // 149.
    in.at<cv::Vec3b>(0, 0) = {0, 0, 255};
    in.at<cv::Vec3b>(0, 1) = {0, 255, 0};
    in.at<cv::Vec3b>(0, 2) = {255, 0, 0};
    in.at<cv::Vec3b>(0, 3) = {255, 255, 255};
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        EXPECT_EQ(values_of(run_enhancer_route(in, true, 1.0, 1.0, e)),
                  (std::vector<int>{76, 150, 29, 255}));
    }
}

TEST(EnhancerRoute, GreySourceInColourGivesThreeEqualChannels) {
    const cv::Mat g = test_support::make_text_page(41, 23, 1, 3);
    // Three copies of one grey plane share the same mean and the same neighbours, so each output
    // channel must equal the black-and-white result. It is computed once because the reference
    // takes no execution.
    const cv::Mat expected_grey = enhancer_reference(g, true, 2.3456, 3.5);
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        const cv::Mat out = run_enhancer_route(g, false, 2.3456, 3.5, e);
        ASSERT_EQ(out.type(), CV_8UC3);
        std::vector<cv::Mat> planes;
        cv::split(out, planes);
        for (const cv::Mat& p : planes)
            EXPECT_EQ(count_differences(p, expected_grey), 0);
    }
}

TEST(EnhancerRoute, AlphaIsDroppedNotBlended) {
    // Half the pixels fully transparent: their stored colours still count and come back.
    cv::Mat bgra = test_support::make_noise(29, 13, CV_8UC4, 11);
    // Alpha alternates like a chessboard, starting opaque at (0,0), so transparent and opaque
    // pixels are neighbours. Blending by alpha would then alter both the mean and the smoothed
    // values.
    for (int y = 0; y < bgra.rows; ++y) {
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = (x + y) % 2 ? 0 : 255;
    }
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        for (bool bw : {false, true}) {
            // Compares the route with itself, so this shows only that alpha has no influence;
            // whether the values are right is left to the comparisons with the reference.
            EXPECT_EQ(count_differences(run_enhancer_route(bgra, bw, 1.7, 2.2, e),
                                        run_enhancer_route(bgr, bw, 1.7, 2.2, e)),
                      0);
        }
    }
}

TEST(EnhancerRoute, LeavesTheSourceAlone) {
    const cv::Mat src = test_support::make_text_page(50, 20, 3, 2);
    // The clone has to be a deep copy. Plain assignment would share the pixels with src, and the
    // final comparison would pass even if the route had written to them.
    const cv::Mat copy = src.clone();
    for (const auto& e : all_executions()) {
        for (bool bw : {false, true})
            (void)run_enhancer_route(src, bw, 2.0, 3.0, e);
    }
    EXPECT_EQ(count_differences(src, copy), 0);
}

TEST(EnhancerRoute, AcceptsRegionsOfLargerImages) {
    // A region's rows are not contiguous in memory.
    const cv::Mat big = test_support::make_text_page(90, 40, 3, 9);
    // The region uses 61 * 3 = 183 bytes of each 270-byte row, so code that took the rows as
    // adjacent would read neighbouring pixels. The mean must likewise cover the region alone, not
    // the larger image.
    const cv::Mat roi = big(cv::Rect(7, 5, 61, 29));
    for (bool bw : {false, true}) {
        SCOPED_TRACE(bw ? "bw" : "colour");
        const cv::Mat expected = enhancer_reference(roi, bw, 1.9, 2.6);
        for (const auto& e : all_executions()) {
            SCOPED_TRACE(describe(e));
            EXPECT_EQ(count_differences(run_enhancer_route(roi, bw, 1.9, 2.6, e), expected), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The fast route against the reference, pixel for pixel, on every way it can run.

struct ExactCase {
    // Columns first, in the order the image makers take them and the reverse of HandCase.
    int cols, rows;
    int type;
    const char* content;  // "noise", "page", "extremes"
    double contrast, sharpness;
};

// Builds the case's image with the channel count its type asks for. A content word other than
// "page" or "extremes" falls through to plain noise.
cv::Mat make_content(const ExactCase& c, unsigned seed) {
    const std::string kind = c.content;
    if (kind == "page") {
        // Pages are drawn in three channels and then converted, so the grey and four-channel
        // variants show the same kind of page.
        cv::Mat page = test_support::make_text_page(c.cols, c.rows, 3, seed);
        if (CV_MAT_CN(c.type) == 1)
            cv::cvtColor(page, page, cv::COLOR_BGR2GRAY);
        if (CV_MAT_CN(c.type) == 4)
            cv::cvtColor(page, page, cv::COLOR_BGR2BGRA);
        return page;
    }
    cv::Mat m = test_support::make_noise(c.cols, c.rows, c.type, seed);
    if (kind == "extremes") {
        // Only 0 and 255, so every clamp is hit from both sides.
        cv::threshold(m.reshape(1), m, 127, 255, cv::THRESH_BINARY);
        // Thresholding ran on a one-channel view, so m is now one channel and several times as
        // wide; this restores the pixel layout. Levels up to 127 became 0 and the rest 255.
        m = m.reshape(CV_MAT_CN(c.type));
    }
    return m;
}

TEST(EnhancerRoute, FastRouteMatchesReferenceExactly) {
    // Many widths sit just below, on and just above 16, 32 and 64, so a loop that works in blocks
    // of pixels also meets leftover columns. Images under 3 pixels in a dimension take the path
    // that skips sharpness.
    const std::vector<ExactCase> cases = {
        {1, 1, CV_8UC3, "noise", 2.0, 2.0},     {2, 5, CV_8UC3, "noise", 3.0, 5.0},
        {5, 2, CV_8UC1, "noise", 0.5, 0.5},     {3, 3, CV_8UC3, "noise", 2.3456, 4.321},
        {3, 3, CV_8UC1, "extremes", 3.0, 5.0},  {7, 4, CV_8UC4, "noise", 1.5, 2.0},
        {15, 6, CV_8UC3, "noise", 2.3456, 3.3}, {16, 5, CV_8UC1, "noise", 0.77, 4.9},
        {17, 7, CV_8UC4, "extremes", 2.9, 0.6}, {31, 4, CV_8UC3, "noise", 1.01, 1.99},
        {32, 9, CV_8UC1, "page", 2.5, 5.0},     {33, 3, CV_8UC3, "extremes", 0.5, 5.0},
        {63, 5, CV_8UC3, "page", 1.5, 2.0},     {64, 8, CV_8UC4, "noise", 2.71828, 1.41421},
        {65, 6, CV_8UC1, "extremes", 1.3, 3.7}, {67, 11, CV_8UC3, "noise", 0.6, 0.9},
        {129, 17, CV_8UC3, "page", 3.0, 5.0},   {250, 3, CV_8UC1, "noise", 2.3456, 2.3456},
        {301, 203, CV_8UC3, "page", 1.5, 2.0},  {257, 131, CV_8UC4, "page", 0.5, 4.4},
        {199, 97, CV_8UC1, "page", 2.2, 1.1},   {96, 1, CV_8UC3, "noise", 2.0, 2.0},
    };
    const auto executions = all_executions();
    unsigned seed = 1;
    for (const ExactCase& c : cases) {
        // The pixels sit in a buffer of exactly their size, so that a read past the last
        // row is caught when built with AddressSanitizer.
        const cv::Mat content = make_content(c, seed++);
        // The seed advances once per case, so inserting a case changes the content of those after
        // it. The matrix made next only borrows this vector's memory, so the vector must outlive
        // it.
        std::vector<std::uint8_t> bytes(content.total() * content.elemSize());
        const cv::Mat src(content.rows, content.cols, content.type(), bytes.data());
        content.copyTo(src);
        // copyTo allocates a new buffer when the size or type differs; this confirms that the
        // pixels landed in the exactly sized vector.
        ASSERT_EQ(src.data, bytes.data());
        for (bool bw : {true, false}) {
            SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " channels " +
                         std::to_string(CV_MAT_CN(c.type)) + " " + c.content + " contrast " +
                         std::to_string(c.contrast) + " sharpness " + std::to_string(c.sharpness) +
                         (bw ? " bw" : " colour"));
            const cv::Mat expected = enhancer_reference(src, bw, c.contrast, c.sharpness);
            // Leaves out the execution argument to cover the route's own default choice, before
            // the loop below names each one explicitly.
            ASSERT_EQ(
                count_differences(run_enhancer_route(src, bw, c.contrast, c.sharpness), expected),
                0);
            for (const auto& e : executions) {
                SCOPED_TRACE(describe(e));
                ASSERT_EQ(count_differences(run_enhancer_route(src, bw, c.contrast, c.sharpness, e),
                                            expected),
                          0);
            }
        }
    }
}

TEST(EnhancerRoute, ThreadsMayOutnumberRows) {
    // Border rows are kept as they are, so only two of the four rows are sharpened and even 4
    // threads outnumber them. The counts are listed here because all_executions() stops at 5.
    const cv::Mat src = test_support::make_noise(40, 4, CV_8UC3, 4);
    for (bool bw : {false, true}) {
        const cv::Mat expected = enhancer_reference(src, bw, 2.5, 3.5);
        for (Isa isa : engine::enhancer::available_isas()) {
            for (int threads : {4, 8, 16}) {
                SCOPED_TRACE(describe({isa, threads}));
                EXPECT_EQ(count_differences(run_enhancer_route(src, bw, 2.5, 3.5, {isa, threads}),
                                            expected),
                          0);
            }
        }
    }
}

}  // namespace
