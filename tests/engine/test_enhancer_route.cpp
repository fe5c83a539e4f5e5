/*
 * Checks the enhancer route, which scales contrast around the mean and then sharpens, against a
 * slow pixel-by-pixel model of the same arithmetic. The model converts the image to planes,
 * applies contrast and then sharpness to each plane, and interleaves the results. Hand-worked
 * cases pin down the model and the route together, so that the model can then judge the route on
 * larger generated images. Most tests loop over a shared list of instruction sets and thread
 * counts, and the output must be identical for each entry. Comparisons are exact, so the order and
 * precision of the float operations in the model are part of what is tested.
 */
#include "engine/enhancer_route.h"
#include "engine/enhancer_scalar.h"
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

// ---------------------------------------------------------------------------------------
// Reference: the route's arithmetic written out pixel by pixel on plain vectors.

struct Plane {
    // One channel held as ints, so that differences such as v - d can go negative without
    // wrapping.
    int width = 0;
    int height = 0;
    std::vector<int> px;  // row-major
    // There is no bounds check: callers must keep x and y inside the plane.
    int at(int x, int y) const { return px[static_cast<std::size_t>(y * width + x)]; }
};

// Moves v away from or towards the reference level d by the factor f: 1 returns v, 0 returns d,
// below 1 pulls closer and above 1 pushes further out. Both steps of the route end here. The
// fraction is cut off, not rounded: d = 50, v = 61, f = 0.5 gives 55.5 and so 55.
std::uint8_t ref_blend(int d, int v, float f) {
    // The difference is taken in int and is exact; only the product and the sum are rounded, in
    // single precision. Rearranging the formula could change the last bit and, after truncation,
    // the pixel.
    const float t = static_cast<float>(d) + f * static_cast<float>(v - d);
    if (t <= 0.0f)
        return 0;
    // Both limits are handled before the cast, because converting a float outside the range of the
    // target type is undefined.
    if (t >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(t);
}

// Scales every value around the plane's own rounded mean. The plane must hold at least one pixel,
// since the mean divides by the pixel count.
Plane ref_contrast(const Plane& in, float f) {
    // The 64-bit sum is exact for any realistic image size, so the mean does not depend on the
    // order of the pixels.
    std::uint64_t sum = 0;
    for (int v : in.px)
        sum += static_cast<std::uint64_t>(v);
    const double mean = static_cast<double>(sum) / static_cast<double>(in.px.size());
    // Adding 0.5 and truncating rounds halves up, unlike rounding to even: a mean of 10.5 gives
    // 11, not 10.
    const int d = static_cast<int>(mean + 0.5);
    Plane out = in;
    for (int& v : out.px)
        v = ref_blend(d, v, f);
    return out;
}

// Smooths each inner pixel with a 3 x 3 kernel and blends the pixel away from that smoothed value.
// The eight neighbours weigh 1/13 each and the centre 5/13, which adds up to 1 and keeps flat
// areas flat.
Plane ref_sharpness(const Plane& in, float f) {
    // Results go to a copy while the neighbours are read from the input. Working in place would
    // feed sharpened pixels into the next sums. The copy also supplies the border, which is never
    // rewritten.
    Plane out = in;
    // With fewer than 3 pixels in a direction no pixel has all eight neighbours, so the plane is
    // returned as it came.
    if (in.width < 3 || in.height < 3)
        return out;
    // The division is done in double and rounded to float once; each weight is a single fixed
    // constant from then on.
    const float k = static_cast<float>(1.0 / 13.0);
    const float k5 = static_cast<float>(5.0 / 13.0);
    for (int y = 1; y + 1 < in.height; ++y) {
        for (int x = 1; x + 1 < in.width; ++x) {
            // Starting at one half turns the truncation further down into rounding to nearest: an
            // exact sum of 60.6 becomes 61.1 and is cut to 61.
            float ss = 0.5f;
            // Float addition depends on its order, so the order is part of the expected result:
            // each row is summed from left to right and then added to the total, starting with the
            // row below. Another order could tip a sum that lies next to a whole number.
            for (int dy : {1, 0, -1}) {  // the row below, the centre row, the row above
                const float centre_weight = dy == 0 ? k5 : k;
                const float left = static_cast<float>(in.at(x - 1, y + dy)) * k;
                const float centre = static_cast<float>(in.at(x, y + dy)) * centre_weight;
                const float right = static_cast<float>(in.at(x + 1, y + dy)) * k;
                ss += left + centre + right;
            }
            int smoothed = 0;
            if (ss >= 255.0f) {
                smoothed = 255;
            } else if (ss > 0.0f) {
                smoothed = static_cast<int>(ss);
            }
            // The smoothed value takes the place of the pivot, so a factor of 0 would give the
            // smoothed image, 1 the original and larger factors exaggerate the difference.
            out.px[static_cast<std::size_t>(y * in.width + x)] =
                ref_blend(smoothed, in.at(x, y), f);
        }
    }
    return out;
}

// Plane `c` of an 8-bit image (0 = first stored channel), or its grey conversion for c = -1.
Plane ref_plane(const cv::Mat& image, int c) {
    // The pixel list starts empty and is filled with push_back, so the loops must go row by row
    // for Plane::at to find the right pixel.
    Plane p{image.cols, image.rows, {}};
    const int n = image.channels();
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            // The row address comes from ptr, which respects the row step, so regions of larger
            // images work too.
            const std::uint8_t* s = image.ptr<std::uint8_t>(y) + x * n;
            int v = 0;
            if (c >= 0) {
                // A grey source answers with its single value for each requested channel, which is
                // how it becomes three equal planes in colour. The caller asks for channels 0 to
                // 2, so a fourth channel, alpha, is not read.
                v = s[n == 1 ? 0 : c];
            } else if (n == 1) {
                v = s[0];
            } else {
                const std::uint32_t b = s[0], g = s[1], r = s[2];
                // The weights add up to 65536, so the shift by 16 divides by their sum, and 32768
                // rounds to nearest. Pure red gives (255 * 19595 + 32768) >> 16 = 5029493 >> 16 =
                // 76. White gives exactly 255, and the largest sum still fits in 32 bits.
                v = static_cast<int>((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
            }
            p.px.push_back(v);
        }
    }
    return p;
}

// Builds the full expected image. Black-and-white makes one grey plane, colour handles three
// planes independently, each with its own mean.
cv::Mat reference_route(const cv::Mat& image, bool bw, double contrast, double sharpness) {
    // The factors arrive as double but are narrowed to float once, before any arithmetic;
    // calculating with the double value would give slightly different products.
    const auto fc = static_cast<float>(contrast);
    const auto fs = static_cast<float>(sharpness);
    const int out_channels = bw ? 1 : 3;
    cv::Mat out(image.rows, image.cols, CV_8UC(out_channels));
    for (int c = 0; c < out_channels; ++c) {
        // Contrast runs first and sharpness works on its clamped 8-bit result. The two steps do
        // not commute, as the contrast_then_sharpen case shows.
        const Plane p = ref_sharpness(ref_contrast(ref_plane(image, bw ? -1 : c), fc), fs);
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                // Writes plane c into every out_channels-th byte, so the channels keep the stored
                // order of the source.
                out.ptr<std::uint8_t>(y)[x * out_channels + c] =
                    static_cast<std::uint8_t>(p.at(x, y));
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Helpers.

std::vector<int> values_of(const cv::Mat& m) {
    // Flattening to ints lets an image be compared directly with a hand-written list, and a
    // failure prints the numbers.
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
    std::vector<EnhancerExecution> all;
    // The list follows the CPU, so the same test covers more combinations on a machine with more
    // instruction sets.
    for (Isa isa : engine::enhancer::available_isas()) {
        for (int threads : {1, 2, 3, 5})
            all.push_back({isa, threads});
    }
    return all;
}

std::string describe(const EnhancerExecution& e) {
    // The instruction set is dereferenced, so it must be set; an execution that leaves the choice
    // to the route cannot be described here.
    return std::string(engine::enhancer::isa_name(*e.isa)) + " x" + std::to_string(e.threads);
}

// ---------------------------------------------------------------------------------------
// Hand-checked pixels (grey source, black-and-white, so the conversion is the identity).

struct HandCase {
    const char* name;
    // Rows come first, while the names give width by height: sharpen_4x3 has 3 rows and 4 columns.
    int rows, cols;
    double contrast, sharpness;
    // Input and expected values are listed row by row and must both hold rows * cols entries.
    std::vector<int> in;
    std::vector<int> expected;
};

void PrintTo(const HandCase& c, std::ostream* os) {
    *os << c.name;
}

class HandChecked : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandChecked, MatchesHandArithmetic) {
    const HandCase& c = GetParam();
    // A list of the wrong length would make the fill loop read past its end, so this check is
    // fatal.
    ASSERT_EQ(c.in.size(), static_cast<std::size_t>(c.rows * c.cols));
    cv::Mat in(c.rows, c.cols, CV_8UC1);
    // One running index over the whole image is valid because a newly allocated matrix has no gaps
    // between its rows.
    for (int i = 0; i < c.rows * c.cols; ++i)
        in.data[i] = static_cast<std::uint8_t>(c.in[static_cast<std::size_t>(i)]);
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        const cv::Mat out = run_enhancer_route(in, true, c.contrast, c.sharpness, e);
        ASSERT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(values_of(out), c.expected);
    }
    // The reference must meet the same hand-worked numbers, otherwise the larger comparisons could
    // pass with both sides sharing one mistake.
    EXPECT_EQ(values_of(reference_route(in, true, c.contrast, c.sharpness)), c.expected);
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
        HandCase{"sharpen_spike", 3, 3, 1.0, 2.0,
                 {10,  10, 10,
                  10, 140, 10,
                  10,  10, 10},
                 {10,  10, 10,
                  10, 220, 10,
                  10,  10, 10}},
        // 60 + 0.5 * 80 = 100.
        HandCase{"soften_spike", 3, 3, 1.0, 0.5,
                 {10,  10, 10,
                  10, 140, 10,
                  10,  10, 10},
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
    for (int y = 0; y < in.rows; ++y) {
        for (int x = 0; x < in.cols; ++x) {
            // The blue mean is 50, the red mean 200 and the green mean 0. With factor 2, blue 40
            // becomes 50 + 2 * (40 - 50) = 30 and red 210 becomes 200 + 2 * 10 = 220. One pivot
            // shared by all channels would be 83 and would push blue 40 down to 0.
            in.at<cv::Vec3b>(y, x) = x < 3 ? cv::Vec3b(40, 0, 190) : cv::Vec3b(60, 0, 210);
        }
    }
    for (const auto& e : all_executions()) {
        SCOPED_TRACE(describe(e));
        const cv::Mat colour = run_enhancer_route(in, false, 2.0, 1.0, e);
        ASSERT_EQ(colour.type(), CV_8UC3);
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

// In a flat plane the mean and the smoothed value both equal the pixel, so v - d is 0 and no
// factor can change it. A rounding slip in the mean or in the kernel sum would show up at once,
// especially with large factors.
TEST(EnhancerRoute, UniformImagesPassUnchanged) {
    const std::vector<std::pair<double, double>> factors = {
        {0.5, 0.5}, {1.0, 1.0}, {3.0, 5.0}, {2.3456, 0.7}, {0.5, 5.0}};
    for (const cv::Scalar& colour :
         {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255), cv::Scalar(12, 200, 255)}) {
        const cv::Mat in(7, 9, CV_8UC3, colour);
        cv::Mat in_grey;
        // Black-and-white output is compared with its input, so it needs a one-channel source.
        // Green supplies the levels 0, 255 and 200.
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

// With factor 1 the blend computes d + (v - d), which is exact for such small whole numbers, so
// contrast and sharpness both vanish and only the channel conversion is left to check.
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
                    // Stepping by the real channel count lets the same loop read three- and
                    // four-channel sources; alpha at p[3] is left out of the formula.
                    const std::uint8_t* p = src.ptr<std::uint8_t>(y) + x * src.channels();
                    const unsigned l =
                        (p[2] * 19595u + p[1] * 38470u + p[0] * 7471u + 32768u) >> 16;
                    // The fatal check stops at the first wrong pixel, which avoids hundreds of
                    // messages for one cause.
                    ASSERT_EQ(out.at<std::uint8_t>(y, x), l) << "x=" << x << " y=" << y;
                }
            }
        }
    }
}

TEST(EnhancerRoute, HandPickedGreyConversion) {
    // (R,G,B) -> L: 255,0,0 -> 76; 0,255,0 -> 150; 0,0,255 -> 29; 255,255,255 -> 255.
    cv::Mat in(1, 4, CV_8UC3);
    // Pixels are stored blue first, so this one is pure red, and the list runs red, green, blue,
    // white.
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
    // All three channels of the widened source are equal, so they share one mean and the same
    // neighbours. Each output plane must therefore equal the black-and-white result for the same
    // factors.
    const cv::Mat expected_grey = reference_route(g, true, 2.3456, 3.5);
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
    // Alpha alternates like a checkerboard between 0 and 255, so transparent and opaque pixels are
    // neighbours in both directions and any blending would also reach the means and the smoothed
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
            // The route is compared with itself on the same pixels without alpha, so this isolates
            // the handling of the fourth channel; whether the values are right is checked
            // elsewhere.
            EXPECT_EQ(count_differences(run_enhancer_route(bgra, bw, 1.7, 2.2, e),
                                        run_enhancer_route(bgr, bw, 1.7, 2.2, e)),
                      0);
        }
    }
}

TEST(EnhancerRoute, LeavesTheSourceAlone) {
    const cv::Mat src = test_support::make_text_page(50, 20, 3, 2);
    // The clone owns its pixels. A plain copy would share them with src and change along with it,
    // hiding any write to the source.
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
    // Rows 5 to 33 and columns 7 to 67 of the page: each row uses 183 of the parent's 270 pixel
    // bytes, so the next row does not start where this one ends.
    const cv::Mat roi = big(cv::Rect(7, 5, 61, 29));
    for (bool bw : {false, true}) {
        SCOPED_TRACE(bw ? "bw" : "colour");
        const cv::Mat expected = reference_route(roi, bw, 1.9, 2.6);
        for (const auto& e : all_executions()) {
            SCOPED_TRACE(describe(e));
            EXPECT_EQ(count_differences(run_enhancer_route(roi, bw, 1.9, 2.6, e), expected), 0);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The fast route against the reference, pixel for pixel, on every way it can run.

struct ExactCase {
    // Columns come first here, the opposite of HandCase.
    int cols, rows;
    int type;
    // Any other word falls through to plain noise in make_content, so a misspelt kind would not be
    // reported.
    const char* content;  // "noise", "page", "extremes"
    double contrast, sharpness;
};

// Generates the pixels for one case; the same case and seed are meant to give the same image, so a
// failure can be repeated.
cv::Mat make_content(const ExactCase& c, unsigned seed) {
    const std::string kind = c.content;
    if (kind == "page") {
        cv::Mat page = test_support::make_text_page(c.cols, c.rows, 3, seed);
        // Pages are drawn in three channels and then converted to the type of the case. The
        // four-channel form gets an alpha of 255 throughout, whereas the noise fills alpha with
        // varying values.
        if (CV_MAT_CN(c.type) == 1)
            cv::cvtColor(page, page, cv::COLOR_BGR2GRAY);
        if (CV_MAT_CN(c.type) == 4)
            cv::cvtColor(page, page, cv::COLOR_BGR2BGRA);
        return page;
    }
    cv::Mat m = test_support::make_noise(c.cols, c.rows, c.type, seed);
    // The image is viewed as one channel, so the threshold treats each byte on its own: up to 127
    // becomes 0, from 128 on 255.
    if (kind == "extremes") {
        // Only 0 and 255, so every clamp is hit from both sides.
        cv::threshold(m.reshape(1), m, 127, 255, cv::THRESH_BINARY);
        // The thresholded matrix is still one channel and cols * channels wide; this restores the
        // pixel layout without changing a byte.
        m = m.reshape(CV_MAT_CN(c.type));
    }
    return m;
}

TEST(EnhancerRoute, FastRouteMatchesReferenceExactly) {
    // The widths sit just below, at and just above 16, 32 and 64, where vector loops hand over to
    // their remainder code. The cases with a side under 3 take the path without sharpening, and
    // the fractional factors exercise rounding.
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
        std::vector<std::uint8_t> bytes(content.total() * content.elemSize());
        // This header only points into bytes and does not own them, so bytes must outlive src.
        const cv::Mat src(content.rows, content.cols, content.type(), bytes.data());
        // Since size and type already match, copyTo writes into the existing buffer instead of
        // allocating a new one; the check below confirms that src still points there.
        content.copyTo(src);
        ASSERT_EQ(src.data, bytes.data());
        for (bool bw : {true, false}) {
            SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + " channels " +
                         std::to_string(CV_MAT_CN(c.type)) + " " + c.content + " contrast " +
                         std::to_string(c.contrast) + " sharpness " + std::to_string(c.sharpness) +
                         (bw ? " bw" : " colour"));
            const cv::Mat expected = reference_route(src, bw, c.contrast, c.sharpness);
            // The kept straightforward implementation agrees too.
            ASSERT_EQ(
                count_differences(
                    engine::run_enhancer_route_scalar(src, bw, c.contrast, c.sharpness), expected),
                0);
            // Without an execution argument the route makes its own choice of instruction set and
            // thread count, which the explicit combinations below do not cover.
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
    // Only rows 1 and 2 of the four are sharpened, so even the smallest thread count here exceeds
    // the rows with real smoothing work, and 16 threads exceed all rows four times over. The
    // result must not depend on how the work is shared out.
    const cv::Mat src = test_support::make_noise(40, 4, CV_8UC3, 4);
    for (bool bw : {false, true}) {
        const cv::Mat expected = reference_route(src, bw, 2.5, 3.5);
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

TEST(EnhancerRoute, ReportsTheInstructionSetsItCanUse) {
    const auto isas = engine::enhancer::available_isas();
    // Fatal, because calling front or back on an empty list is undefined.
    ASSERT_FALSE(isas.empty());
    // The list is ordered: portable code comes first and the best set last. A new instruction set
    // therefore has to be added in its proper place.
    EXPECT_EQ(isas.front(), Isa::portable);
    EXPECT_EQ(isas.back(), engine::enhancer::best_isa());
}

}  // namespace
