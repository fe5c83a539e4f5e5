// The OpenCV route against the library's own call sequence with the fixed arguments.

#include "engine/opencv_route.h"
#include "support/opencv_reference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace {

using test_support::count_differences;
using test_support::opencv_reference_bw;
using test_support::opencv_reference_colour;
using test_support::opencv_reference_threshold;

// A three-channel source image with the name that the trace prints on a mismatch.
struct RouteCase {
    const char* name;
    cv::Mat bgr;
};

// The sizes go down to a single pixel, where any neighbourhood reaches past the image, and the
// uniform image has no contrast at all.
std::vector<RouteCase> route_cases() {
    return {
        {"text_page_97x61", test_support::make_text_page(97, 61, 3, 3)},
        {"text_page_160x120", test_support::make_text_page(160, 120, 3, 4)},
        {"noise_33x17", test_support::make_noise(33, 17, CV_8UC3, 5)},
        {"tiny_2x3", test_support::make_noise(2, 3, CV_8UC3, 6)},
        {"single_pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 200, 90))},
        {"uniform_40x30", cv::Mat(30, 40, CV_8UC3, cv::Scalar(120, 130, 140))},
    };
}

TEST(OpenCvRoute, BothStylesEqualTheLibraryCallsPixelForPixel) {
    for (const RouteCase& c : route_cases()) {
        SCOPED_TRACE(c.name);
        const cv::Mat bw = engine::run_opencv_route(c.bgr, true);
        // The type check is fatal because a pixel comparison means little once the channel count
        // or depth is wrong; it ends the whole test, so later cases do not run.
        ASSERT_EQ(bw.type(), CV_8UC1);
        EXPECT_EQ(count_differences(bw, opencv_reference_bw(c.bgr)), 0);

        const cv::Mat colour = engine::run_opencv_route(c.bgr, false);
        ASSERT_EQ(colour.type(), CV_8UC3);
        EXPECT_EQ(count_differences(colour, opencv_reference_colour(c.bgr)), 0);
    }
}

TEST(OpenCvRoute, GreyAndRgbaSourcesFollowTheirNormalisation) {
    const cv::Mat bgr = test_support::make_text_page(64, 48, 3, 9);
    cv::Mat grey, bgra;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // The call writes all four channels, so column 5 becomes black with alpha 0. The reference
    // below drops alpha and sees black there, so a route that blended onto white would differ in
    // that column.
    bgra.col(5).setTo(cv::Scalar(0, 0, 0, 0));  // a transparent column keeps its stored colour

    EXPECT_EQ(count_differences(engine::run_opencv_route(grey, true), opencv_reference_bw(grey)),
              0);
    cv::Mat bgr_of_bgra;
    // This conversion discards alpha without blending, which makes it the normalisation expected
    // of a four-channel source in both styles.
    cv::cvtColor(bgra, bgr_of_bgra, cv::COLOR_BGRA2BGR);
    EXPECT_EQ(
        count_differences(engine::run_opencv_route(bgra, true), opencv_reference_bw(bgr_of_bgra)),
        0);
    EXPECT_EQ(count_differences(engine::run_opencv_route(bgra, false),
                                opencv_reference_colour(bgr_of_bgra)),
              0);

    // A grey source in colour becomes three equal channels first.
    cv::Mat grey3;
    cv::cvtColor(grey, grey3, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(
        count_differences(engine::run_opencv_route(grey, false), opencv_reference_colour(grey3)),
        0);
}

// Even level 0 must come out white: without any contrast there is nothing to mark as ink, however
// dark the image is.
TEST(OpenCvRoute, UniformImageGivesWhiteInBlackAndWhite) {
    for (int level : {0, 1, 77, 254, 255}) {
        SCOPED_TRACE(level);
        const cv::Mat out =
            engine::run_opencv_route(cv::Mat(23, 31, CV_8UC1, cv::Scalar(level)), true);
        // The comparison yields a mask that is nonzero wherever the output is not 255, so a count
        // of 0 means that every pixel is white.
        EXPECT_EQ(cv::countNonZero(out != 255), 0);
    }
}

// The black-and-white route skips the denoise call because it returns any 0/255 image
// unchanged; this checks that claim against the real call on many binary images.
TEST(OpenCvRoute, DenoiseLeavesEveryBinaryImageUnchanged) {
    std::vector<std::pair<std::string, cv::Mat>> images;
    // The fixed seed gives the same random images on every run.
    cv::RNG rng(42);
    for (const cv::Size size :
         {cv::Size(1, 1), cv::Size(2, 3), cv::Size(7, 7), cv::Size(13, 1), cv::Size(1, 29),
          cv::Size(21, 21), cv::Size(22, 23), cv::Size(57, 41), cv::Size(128, 96)}) {
        for (double density : {0.02, 0.3, 0.5, 0.9}) {
            cv::Mat noise(size, CV_32F);
            rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
            // The comparison already yields 0 or 255, with about the given share of white: density
            // 0.02 on 128 x 96 leaves some 246 white pixels among 12288. The sizes around 7 and 21
            // match the two windows of the call under test.
            images.emplace_back("random_" + std::to_string(size.width) + "x" +
                                    std::to_string(size.height) + "_" + std::to_string(density),
                                (noise < density) & 255);
        }
    }
    // Each pixel differs from its direct neighbours, the finest detail a binary image can have and
    // so the one averaging would blur most readily.
    cv::Mat checker(40, 40, CV_8U);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            checker.at<uchar>(y, x) = ((x + y) % 2) ? 255 : 0;
    images.emplace_back("checkerboard", checker);
    cv::Mat stripes(35, 50, CV_8U, cv::Scalar(255));
    // Columns 0, 3, 6 up to 48 turn black, 17 in all, each separated by two white ones.
    for (int x = 0; x < 50; x += 3)
        stripes.col(x).setTo(0);
    images.emplace_back("stripes", stripes);
    images.emplace_back("thresholded_text",
                        opencv_reference_threshold(test_support::make_text_page(150, 110, 1, 11)));
    images.emplace_back("thresholded_noise",
                        opencv_reference_threshold(test_support::make_noise(90, 70, CV_8UC1, 12)));

    for (const auto& [name, binary] : images) {
        SCOPED_TRACE(name);
        cv::Mat denoised;
        // The library is called directly, with strength 10 and windows 7 and 21, and no engine
        // code takes part. If this fails, for instance after a library upgrade, the route may no
        // longer leave the call out.
        cv::fastNlMeansDenoising(binary, denoised, 10, 7, 21);
        EXPECT_EQ(count_differences(denoised, binary), 0);
    }
}

}  // namespace
