// The quick look's decode: a JPEG decoded smaller in the inverse DCT (1/2, 1/4, 1/8), the
// largest reduction that still covers what is asked for, with libjpeg's sizes for odd
// images; its pixels agree with the full decode (each 1/8 pixel is its block's mean, the
// other reductions are close to the full decode shrunk by area); damage fails with the
// decoder's reason; other formats are decoded whole.

#include "codec_corpus.h"
#include "codecs/codec_formats.h"
#include "engine/image_codec.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes jpeg_of(const cv::Mat& image, int quality = 90) {
    Bytes bytes;
    cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return bytes;
}

// A page whose samples stay clear of 0 and 255, so that no block's mean is clamped.
cv::Mat unclamped_page(int width, int height, int channels) {
    cv::Mat page = test_support::make_text_page(width, height, channels, 11);
    page.convertTo(page, -1, 0.7, 38.0);
    return page;
}

struct CoverCase {
    const char* name;
    cv::Size size;
    cv::Size cover;
    int reduction;     // the largest whose image covers `cover`
    cv::Size reduced;  // libjpeg's size for it: each side rounded up
};

void PrintTo(const CoverCase& c, std::ostream* os) {
    *os << c.name;
}

class ReducedJpeg : public testing::TestWithParam<CoverCase> {};

TEST_P(ReducedJpeg, TakesTheLargestReductionThatCoversAndLibjpegsSize) {
    const CoverCase& c = GetParam();
    EXPECT_EQ(engine::codec::jpeg_reduction_covering(c.size, c.cover), c.reduction);
    for (const int channels : {1, 3}) {
        const Bytes bytes =
            jpeg_of(test_support::make_text_page(c.size.width, c.size.height, channels));
        const cv::Mat reduced = engine::decode_image_reduced(bytes, c.cover);
        EXPECT_EQ(reduced.size(), c.reduced) << channels << " channels";
        EXPECT_EQ(reduced.channels(), channels);
        EXPECT_EQ(reduced.depth(), CV_8U);
        const engine::ImageHeader header = engine::read_image_header(bytes);
        EXPECT_EQ(cv::Size(header.width, header.height), c.size) << "the header stays whole";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReducedJpeg,
    testing::Values(CoverCase{"page_to_screen", {400, 300}, {133, 100}, 2, {200, 150}},
                    CoverCase{"page_to_small_view", {400, 300}, {48, 36}, 8, {50, 38}},
                    CoverCase{"page_exactly_a_quarter", {400, 300}, {100, 75}, 4, {100, 75}},
                    CoverCase{"odd_eighth_rounds_up", {37, 23}, {5, 3}, 8, {5, 3}},
                    CoverCase{"odd_quarter_rounds_up", {37, 23}, {10, 6}, 4, {10, 6}},
                    CoverCase{"odd_height_decides", {37, 23}, {5, 4}, 4, {10, 6}},
                    CoverCase{"whole_when_no_reduction_covers", {37, 23}, {37, 23}, 1, {37, 23}},
                    CoverCase{"whole_when_asked_for_more", {37, 23}, {64, 48}, 1, {37, 23}}),
    [](const testing::TestParamInfo<CoverCase>& param) { return std::string(param.param.name); });

// At 1/8 only the DC coefficient is kept: each pixel is the mean of its 8x8 block.
TEST(ReducedJpegPixels, EighthIsEachBlocksMeanOfTheFullDecode) {
    const Bytes bytes = jpeg_of(unclamped_page(256, 192, 1));
    const cv::Mat full = engine::decode_image(bytes);
    const cv::Mat eighth = engine::codec::decode_jpeg_reduced(bytes, 8);
    ASSERT_EQ(eighth.size(), cv::Size(32, 24));
    cv::Mat means;
    cv::resize(full, means, eighth.size(), 0, 0, cv::INTER_AREA);  // exact 8x8 means here
    cv::Mat difference;
    cv::absdiff(eighth, means, difference);
    double largest = 0;
    cv::minMaxLoc(difference, nullptr, &largest);
    EXPECT_LE(largest, 1.0);
}

// 1/2 and 1/4 keep more of each block: close to the full decode shrunk by area, for grey,
// colour (4:2:0) and a progressive file.
TEST(ReducedJpegPixels, HalfAndQuarterAreCloseToTheFullDecodeShrunk) {
    struct Source {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Source> sources = {
        {"grey", jpeg_of(unclamped_page(320, 240, 1))},
        {"colour", jpeg_of(unclamped_page(320, 240, 3))},
        {"progressive", codec_corpus::corpus_file("jpeg_progressive_40x30").bytes}};
    for (const Source& source : sources) {
        const cv::Mat full = engine::decode_image(source.bytes);
        for (const int reduction : {2, 4}) {
            const cv::Mat reduced = engine::codec::decode_jpeg_reduced(source.bytes, reduction);
            ASSERT_GE(full.cols, 8 * reduction) << source.name;
            ASSERT_EQ(reduced.size(), engine::codec::jpeg_reduced_size(full.size(), reduction));
            ASSERT_EQ(reduced.channels(), full.channels());
            // Whole blocks only: libjpeg fills a partial last block by repeating the edge.
            const cv::Rect whole(0, 0, full.cols / 8 * 8 / reduction,
                                 full.rows / 8 * 8 / reduction);
            cv::Mat shrunk;
            cv::resize(full(cv::Rect(0, 0, whole.width * reduction, whole.height * reduction)),
                       shrunk, whole.size(), 0, 0, cv::INTER_AREA);
            const double mean =
                cv::norm(reduced(whole), shrunk, cv::NORM_L1) /
                static_cast<double>(shrunk.total() * static_cast<std::size_t>(shrunk.channels()));
            EXPECT_LT(mean, 2.5) << source.name << " 1/" << reduction;
        }
    }
}

// A CMYK file (too small for a comparison of means) reduces to B,G,R like its full decode.
TEST(ReducedJpegPixels, CmykGivesBgrAtLibjpegsSize) {
    const Bytes& bytes = codec_corpus::corpus_file("jpeg_cmyk_fixture").bytes;
    const cv::Mat full = engine::decode_image(bytes);
    const cv::Mat half = engine::codec::decode_jpeg_reduced(bytes, 2);
    EXPECT_EQ(half.size(), engine::codec::jpeg_reduced_size(full.size(), 2));
    EXPECT_EQ(half.type(), full.type());
}

TEST(ReducedJpegDamage, FailsWithTheDecodersReason) {
    const std::string prefix = "无法识别的图片内容: ";
    Bytes cut = jpeg_of(test_support::make_text_page(320, 240, 3));
    cut.resize(cut.size() / 2);
    Bytes garbage = jpeg_of(test_support::make_text_page(64, 48, 3));
    for (std::size_t i = 300; i < garbage.size() - 2; i += 7) {
        garbage[i] = static_cast<std::uint8_t>(garbage[i] * 31 + 7);
    }
    const auto error_of = [](const Bytes& bytes, int reduction) {
        try {
            engine::codec::decode_jpeg_reduced(bytes, reduction);
        } catch (const engine::EngineError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    for (const int reduction : {2, 4, 8}) {
        const std::string premature = error_of(cut, reduction);
        EXPECT_EQ(premature.rfind(prefix, 0), 0u) << premature;
        EXPECT_NE(premature.find("Premature end of JPEG file"), std::string::npos) << premature;
        const std::string corrupt = error_of(garbage, reduction);
        EXPECT_EQ(corrupt.rfind(prefix, 0), 0u) << "1/" << reduction << ": " << corrupt;
        EXPECT_GT(corrupt.size(), prefix.size() + 3) << corrupt;
    }
    EXPECT_THROW(engine::codec::decode_jpeg_reduced(cut, 3), engine::EngineError);
}

// Formats without a cheap reduction come back whole, pixel for pixel.
TEST(ReducedOtherFormats, AreDecodedWhole) {
    for (const char* name : {"png_bgr_17x13", "webp_bgr_lossless_17x13", "bmp_rle8_colour_23x9"}) {
        const Bytes& bytes = codec_corpus::corpus_file(name).bytes;
        EXPECT_EQ(test_support::count_differences(engine::decode_image_reduced(bytes, {2, 2}),
                                                  engine::decode_image(bytes)),
                  0)
            << name;
    }
}

}  // namespace
