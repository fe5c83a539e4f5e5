// The denoiser against the library's own calls, on every kernel and thread count.

#include "engine/nlm_denoise.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::NlmOptions;
using engine::NlmSimd;
using test_support::count_differences;

// One way to run the denoiser. The name serves as test suffix, skip message and printed parameter,
// so it must be unique in kConfigs and hold only letters, digits and underscores, as GoogleTest
// requires of suffixes.
struct Config {
    const char* name;
    NlmSimd simd;
    int threads;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay in the same
// namespace as Config; without it a failing parameter is printed as raw bytes.
void PrintTo(const Config& config, std::ostream* out) {
    *out << config.name;
}

// Every kernel on one thread and on several (three: more threads than this machine's cores).
const Config kConfigs[] = {
    {"portable_1_thread", NlmSimd::portable, 1}, {"portable_3_threads", NlmSimd::portable, 3},
    {"avx2_1_thread", NlmSimd::avx2, 1},         {"avx2_3_threads", NlmSimd::avx2, 3},
    {"avx512_1_thread", NlmSimd::avx512, 1},     {"avx512_3_threads", NlmSimd::avx512, 3},
    {"best_default_threads", NlmSimd::best, 0},
};

struct Sample {
    std::string name;
    cv::Mat image;
};

// A checkerboard of 0 and 255 in blocks of `block` pixels, every channel alike.
cv::Mat binary_blocks(int width, int height, int type, int block) {
    cv::Mat m(height, width, type);
    for (int y = 0; y < height; ++y) {
        uchar* row = m.ptr<uchar>(y);
        for (int x = 0; x < width * m.channels(); ++x) {
            // x counts bytes, not pixels, so dividing by the channel count first gives the pixel
            // column and keeps the channels of a pixel equal. With 2 channels and block 3, bytes 0
            // to 5 are pixels 0 to 2 (value 0 in row 0), and byte 6 is pixel 3, which starts a
            // block of 255.
            row[x] = ((x / m.channels() / block + y / block) % 2) ? 255 : 0;
        }
    }
    return m;
}

// A text page converted to `channels` 1 or 2 (the a,b planes of its Lab form).
cv::Mat text_page(int width, int height, int channels, unsigned seed) {
    // The page is drawn in three channels whatever the caller asks for, and the one- and
    // two-channel forms are derived from it.
    const cv::Mat bgr = test_support::make_text_page(width, height, 3, seed);
    if (channels == 1) {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    cv::Mat lab;
    cv::cvtColor(bgr, lab, cv::COLOR_LBGR2Lab);
    // mixChannels does not allocate its outputs, so both planes need their size and type before
    // the call.
    cv::Mat l(lab.size(), CV_8UC1);
    cv::Mat ab(lab.size(), CV_8UC2);
    cv::Mat outs[] = {l, ab};
    // Pairs of source and destination channel, with destinations numbered across all outputs in
    // turn: 0 is l, 1 and 2 are the two channels of ab. The lightness goes to l, which is then
    // discarded.
    const int from_to[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&lab, 1, outs, 2, from_to, 3);
    return ab;
}

// Sizes from one pixel up: thinner and smaller than the window, odd widths, widths that are
// no multiple of any vector width, and sizes crossing the tiles' edges (240 x 256).
std::vector<Sample> samples(int channels) {
    const int type = CV_8UC(channels);
    // A one-channel image uses only the first value, 120; a two-channel image gets 120 and 37, so
    // mixing up the channels would show.
    const cv::Scalar grey(120, 37);
    // make_noise takes the width first but the cv::Mat constructor takes the rows first, so
    // uniform_33x9 is built as Mat(9, 33). The noise seeds are fixed, which makes a failing sample
    // repeatable.
    return {
        {"single_pixel", cv::Mat(1, 1, type, cv::Scalar(200, 17))},
        {"row_1x9", test_support::make_noise(9, 1, type, 2)},
        {"column_7x1", test_support::make_noise(1, 7, type, 3)},
        {"noise_2x2", test_support::make_noise(2, 2, type, 4)},
        {"noise_5x3", test_support::make_noise(5, 3, type, 5)},
        {"noise_19x23", test_support::make_noise(19, 23, type, 6)},
        {"uniform_33x9", cv::Mat(9, 33, type, grey)},
        {"uniform_white_41x35", cv::Mat(35, 41, type, cv::Scalar::all(255))},
        {"binary_blocks_37x29", binary_blocks(37, 29, type, 3)},
        {"binary_pixels_27x11", binary_blocks(27, 11, type, 1)},
        {"noise_131x37", test_support::make_noise(131, 37, type, 7)},
        {"noise_251x13", test_support::make_noise(251, 13, type, 9)},
        {"noise_29x263", test_support::make_noise(29, 263, type, 10)},
        {"text_page_145x70", text_page(145, 70, channels, 8)},
    };
}

// The expected result for one- and two-channel images. The patch is 7 pixels wide and the search
// window 21, which reach 3 and 10 pixels to each side, so many samples are smaller than the
// window.
cv::Mat library_denoise(const cv::Mat& src, float h) {
    cv::Mat dst;
    cv::fastNlMeansDenoising(src, dst, h, 7, 21);
    return dst;
}

class NlmKernels : public ::testing::TestWithParam<Config> {
  protected:
    // Skipping here, before the test body, keeps a kernel from being run on a CPU that lacks its
    // instructions; such a configuration is reported as skipped instead of failing.
    void SetUp() override {
        if (!engine::nlm_simd_available(GetParam().simd)) {
            GTEST_SKIP() << "this CPU has no " << GetParam().name << " unit";
        }
    }
    // NlmOptions is filled by position with the thread count first, the reverse of the order in
    // Config.
    NlmOptions options() const { return {GetParam().threads, GetParam().simd}; }
};

TEST_P(NlmKernels, OneAndTwoChannelsMatchTheLibrary) {
    for (int channels : {1, 2}) {
        for (const Sample& s : samples(channels)) {
            // The trace lives until the end of the iteration, so a mismatch names its sample and
            // channel count.
            SCOPED_TRACE(s.name + " channels " + std::to_string(channels));
            const cv::Mat ours = engine::nlm_denoise(s.image, 10, options());
            EXPECT_EQ(count_differences(ours, library_denoise(s.image, 10)), 0);
        }
    }
}

// Strengths whose weight tables end early or late (each way of looking weights up: tables of
// up to 1024, 1056 and 2048 entries, and longer ones), or not at all (100 keeps weights for
// the largest distances), and 0, where only identical patches count.
TEST_P(NlmKernels, StrengthsMatchTheLibrary) {
    for (int channels : {1, 2}) {
        const cv::Mat noise = test_support::make_noise(43, 26, CV_8UC(channels), 11);
        const cv::Mat page = text_page(40, 30, channels, 12);
        for (float h : {0.0f, 2.5f, 10.0f, 13.0f, 15.0f, 100.0f}) {
            SCOPED_TRACE("h " + std::to_string(h) + " channels " + std::to_string(channels));
            // The non-fatal EXPECT lets the remaining strengths run after a mismatch, which shows
            // whether one strength fails or all of them do.
            EXPECT_EQ(count_differences(engine::nlm_denoise(noise, h, options()),
                                        library_denoise(noise, h)),
                      0);
            EXPECT_EQ(count_differences(engine::nlm_denoise(page, h, options()),
                                        library_denoise(page, h)),
                      0);
        }
    }
}

TEST_P(NlmKernels, ColouredMatchesTheLibrary) {
    struct ColourCase {
        const char* name;
        cv::Mat bgr;
        float h;
        // Strength for the two colour planes, while h applies to the lightness plane. Only the
        // case with 4 and 25 tells the two apart: with equal strengths, swapped arguments would
        // pass unnoticed.
        float h_color;
    };
    const ColourCase cases[] = {
        {"text_page_120x80", test_support::make_text_page(120, 80, 3, 21), 10, 10},
        {"noise_35x18", test_support::make_noise(35, 18, CV_8UC3, 22), 10, 10},
        {"noise_35x18_other_strengths", test_support::make_noise(35, 18, CV_8UC3, 22), 4, 25},
        {"single_pixel", cv::Mat(1, 1, CV_8UC3, cv::Scalar(10, 200, 90)), 10, 10},
        {"thin_3x1", test_support::make_noise(3, 1, CV_8UC3, 23), 10, 10},
        {"wide_245x9", test_support::make_noise(245, 9, CV_8UC3, 24), 10, 10},
        {"uniform_21x21", cv::Mat(21, 21, CV_8UC3, cv::Scalar(30, 140, 250)), 10, 10},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat expected;
        // The library takes the strengths in the order lightness, colour, the same order as the
        // engine call below.
        cv::fastNlMeansDenoisingColored(c.bgr, expected, c.h, c.h_color, 7, 21);
        const cv::Mat ours = engine::nlm_denoise_colored(c.bgr, c.h, c.h_color, options());
        EXPECT_EQ(count_differences(ours, expected), 0);
    }
}

// Each test of the fixture runs once per entry of kConfigs, so a new entry extends all of them.
INSTANTIATE_TEST_SUITE_P(AllKernels, NlmKernels, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& param) {
                             return std::string(param.param.name);
                         });

// The options argument is left out here, so this covers the defaults that ordinary callers get, in
// colour and in grey.
TEST(NlmDenoise, DefaultCallsMatchTheLibrary) {
    const cv::Mat page = test_support::make_text_page(200, 150, 3, 31);
    cv::Mat expected;
    cv::fastNlMeansDenoisingColored(page, expected, 10, 10, 7, 21);
    EXPECT_EQ(count_differences(engine::nlm_denoise_colored(page, 10, 10), expected), 0);

    const cv::Mat grey = test_support::make_text_page(90, 64, 1, 32);
    EXPECT_EQ(count_differences(engine::nlm_denoise(grey, 10), library_denoise(grey, 10)), 0);
}

// Sub-images share rows with their parent: the denoiser must read only the region given.
TEST(NlmDenoise, RegionOfLargerImageMatchesTheLibrary) {
    const cv::Mat page = test_support::make_text_page(120, 80, 1, 33);
    // The region covers columns 7 to 67 and rows 5 to 47, so it has parent pixels on all four
    // sides. Its row step is still the parent's, so code that assumed rows of 61 bytes packed
    // together would read the wrong pixels from the second row on.
    const cv::Mat region = page(cv::Rect(7, 5, 61, 43));
    EXPECT_EQ(count_differences(engine::nlm_denoise(region, 10), library_denoise(region, 10)), 0);
}

// The plain call refuses three channels and 16-bit depth, the coloured call refuses one channel.
// The exception must be std::invalid_argument; a cv::Exception raised by the library does not
// derive from it and would fail the test.
TEST(NlmDenoise, RejectsOtherTypes) {
    const cv::Mat three(4, 4, CV_8UC3, cv::Scalar::all(1));
    const cv::Mat wide(4, 4, CV_16UC1, cv::Scalar::all(1));
    EXPECT_THROW(engine::nlm_denoise(three, 10), std::invalid_argument);
    EXPECT_THROW(engine::nlm_denoise(wide, 10), std::invalid_argument);
    EXPECT_THROW(engine::nlm_denoise_colored(cv::Mat(4, 4, CV_8UC1), 10, 10),
                 std::invalid_argument);
}

// The level reported as best must be one the CPU can run, and the portable kernel must be present
// everywhere, since it is what remains when no vector unit is found.
TEST(NlmDenoise, BestLevelIsAvailable) {
    EXPECT_TRUE(engine::nlm_simd_available(engine::nlm_best_simd()));
    EXPECT_TRUE(engine::nlm_simd_available(NlmSimd::portable));
}

}  // namespace
