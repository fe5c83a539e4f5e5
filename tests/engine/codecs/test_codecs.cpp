// The engine's own codecs against OpenCV's image codecs, the reference: every file of the
// corpus decodes to the pixels that cv::imdecode + the layout normalisation give, and every
// result we write decodes to the pixels of what cv::imencode writes with its defaults.
// Then what the reference does not do: damaged files fail with the decoder's reason and
// print nothing, the first frame or page of a multi-image file, 16-bit CMYK.

#include "codec_corpus.h"
#include "engine/image_codec.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <ostream>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::count_differences;

cv::Mat reference_decode(const Bytes& bytes) {
    const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    return decoded.empty() ? decoded : engine::normalize_layout(decoded);
}

std::string describe(const cv::Mat& m) {
    return std::to_string(m.cols) + "x" + std::to_string(m.rows) + " c" +
           std::to_string(m.channels()) + " depth " + std::to_string(m.depth());
}

// ---- decoding: the whole corpus ----

class DecodeLikeOpenCv : public testing::TestWithParam<std::string> {};

TEST_P(DecodeLikeOpenCv, SamePixelsAndHeader) {
    const Bytes& bytes = codec_corpus::corpus_file(GetParam()).bytes;
    const cv::Mat expected = reference_decode(bytes);
    ASSERT_FALSE(expected.empty()) << "the reference cannot read this file";
    const cv::Mat ours = engine::decode_image(bytes);
    ASSERT_EQ(describe(ours), describe(expected));
    EXPECT_EQ(count_differences(ours, expected), 0);

    const engine::ImageHeader header = engine::read_image_header(bytes);
    EXPECT_EQ(header.width, ours.cols);
    EXPECT_EQ(header.height, ours.rows);
    EXPECT_EQ(header.channels, ours.channels());
}

INSTANTIATE_TEST_SUITE_P(Corpus, DecodeLikeOpenCv, testing::ValuesIn(codec_corpus::corpus_names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });

// ---- encoding: every extension and layout ----

struct EncodeCase {
    std::string extension;
    std::string layout;  // grey, binary, bgr, bgra, bgra_clear (with fully transparent pixels)
    int width;
    int height;
};

std::string name_of(const EncodeCase& c) {
    return c.extension.substr(1) + "_" + c.layout + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height);
}

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << name_of(c);
}

cv::Mat image_for(const EncodeCase& c) {
    if (c.layout == "binary") {
        cv::Mat grey = test_support::make_text_page(c.width, c.height, 1, 4), bw;
        cv::threshold(grey, bw, 128, 255, cv::THRESH_BINARY);
        return bw;
    }
    if (c.layout == "grey") {
        return test_support::make_text_page(c.width, c.height, 1, 5);
    }
    cv::Mat bgr = test_support::make_text_page(c.width, c.height, 3, 6);
    if (c.layout == "bgr") {
        return bgr;
    }
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    cv::Mat alpha = test_support::make_noise(c.width, c.height, CV_8UC1, 7);
    if (c.layout == "bgra_clear") {  // every other pixel fully transparent, its colour kept
        alpha.forEach<std::uint8_t>([](std::uint8_t& a, const int* at) {
            a = (at[0] + at[1]) % 2 == 0 ? std::uint8_t{0} : a;
        });
    }
    cv::insertChannel(alpha, bgra, 3);
    return bgra;
}

class EncodeLikeOpenCv : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeLikeOpenCv, DecodesToTheSamePixels) {
    const EncodeCase& c = GetParam();
    const cv::Mat image = image_for(c);
    Bytes reference;
    ASSERT_TRUE(cv::imencode(c.extension, image, reference));
    const Bytes ours = engine::encode_image(image, c.extension);
    // The reference's lossless WebP (libwebp's simple API) changes the colour of fully
    // transparent pixels; ours keeps every pixel, so the source itself is expected.
    const bool keeps_all = c.extension == ".webp" && image.channels() == 4;
    const cv::Mat expected = keeps_all ? image : cv::imdecode(reference, cv::IMREAD_UNCHANGED);
    const cv::Mat got = cv::imdecode(ours, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(describe(got), describe(expected));
    EXPECT_EQ(count_differences(got, expected), 0);
    // and our own decoder agrees with the reference on our file
    EXPECT_EQ(count_differences(engine::decode_image(ours), engine::normalize_layout(got)), 0);
}

std::vector<EncodeCase> encode_cases() {
    std::vector<EncodeCase> cases;
    for (const char* ext : {".jpg", ".png", ".webp", ".tiff", ".bmp"}) {
        for (const char* layout : {"grey", "binary", "bgr", "bgra", "bgra_clear"}) {
            cases.push_back({ext, layout, 61, 47});
            cases.push_back({ext, layout, 1, 1});
        }
    }
    cases.push_back({".png", "binary", 1000, 300});  // many pieces on the threads
    cases.push_back({".png", "bgr", 700, 800});
    cases.push_back({".jpg", "bgr", 333, 250});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, EncodeLikeOpenCv, testing::ValuesIn(encode_cases()),
                         [](const testing::TestParamInfo<EncodeCase>& param) {
                             return name_of(param.param);
                         });

TEST(Encode, TifAndJpegNamesAndUnknownExtensions) {
    const cv::Mat page = test_support::make_text_page(20, 10, 3, 2);
    EXPECT_EQ(count_differences(engine::decode_image(engine::encode_image(page, ".tif")), page), 0);
    EXPECT_EQ(engine::encode_image(page, ".jpeg"), engine::encode_image(page, ".jpg"));
    for (const char* ext : {".xyz", ".pgm", ".gif", ""}) {
        SCOPED_TRACE(ext);
        EXPECT_FALSE(engine::can_encode(ext));
        try {
            engine::encode_image(page, ext);
            ADD_FAILURE() << "encoded";
        } catch (const engine::EngineError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("不支持的输出格式: \"") + ext + "\"");
        }
    }
}

TEST(Encode, BinaryPngIsOneBitAndNoLargerThanTheReference) {
    cv::Mat grey = test_support::make_text_page(300, 200, 1, 3), bw;
    cv::threshold(grey, bw, 128, 255, cv::THRESH_BINARY);
    const Bytes ours = engine::encode_image(bw, ".png");
    ASSERT_GT(ours.size(), 25u);
    EXPECT_EQ(ours[24], 1);  // IHDR bit depth
    EXPECT_EQ(ours[25], 0);  // grey
    Bytes reference;
    cv::imencode(".png", bw, reference);
    EXPECT_LT(ours.size(), reference.size());
}

// ---- damaged files ----

std::string decode_error(const Bytes& bytes) {
    try {
        engine::decode_image(bytes);
    } catch (const engine::EngineError& e) {
        return e.what();
    }
    return "";
}

const std::string prefix = "无法识别的图片内容: ";

struct DamageCase {
    std::string name;
    std::function<Bytes()> make;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedFile : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFile, FailsWithTheDecodersReasonAndPrintsNothing) {
    const Bytes bytes = GetParam().make();
    testing::internal::CaptureStderr();
    const std::string error = decode_error(bytes);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), prefix.size() + 3) << error;
    EXPECT_EQ(printed, "");
    // the header reader never crashes on it either (it may succeed: the header is intact)
    try {
        engine::read_image_header(bytes);
    } catch (const engine::EngineError&) {
    }
}

Bytes cut(Bytes b, double keep) {
    b.resize(static_cast<std::size_t>(static_cast<double>(b.size()) * keep));
    return b;
}

Bytes encoded(const char* ext, int channels = 3) {
    Bytes b;
    cv::imencode(ext, test_support::make_text_page(96, 64, channels, 8), b);
    return b;
}

// The checksum of the PNG's first IDAT chunk changed: the data no longer matches it.
Bytes png_with_bad_crc() {
    Bytes b = encoded(".png");
    for (std::size_t i = 8; i + 8 < b.size();) {
        const std::size_t length = (std::size_t{b[i]} << 24) | (std::size_t{b[i + 1]} << 16) |
                                   (std::size_t{b[i + 2]} << 8) | b[i + 3];
        if (std::string(b.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        b.begin() + static_cast<std::ptrdiff_t>(i) + 8) == "IDAT") {
            b[i + 8 + length] ^= 0x55;
            break;
        }
        i += 12 + length;
    }
    return b;
}

std::vector<DamageCase> damage_cases() {
    std::vector<DamageCase> cases;
    for (const char* ext : {".jpg", ".png", ".webp", ".tiff", ".bmp"}) {
        for (double keep : {0.25, 0.5, 0.9}) {
            cases.push_back(
                {std::string(ext + 1) + "_cut_to_" + std::to_string(int(keep * 100)) + "pct",
                 [=] { return cut(encoded(ext), keep); }});
        }
    }
    cases.push_back({"jpg_without_last_byte", [] {
                         Bytes b = encoded(".jpg");
                         b.pop_back();
                         return b;
                     }});
    cases.push_back({"jpg_grey_cut_in_half", [] { return cut(encoded(".jpg", 1), 0.5); }});
    cases.push_back({"png_checksum_error", png_with_bad_crc});
    cases.push_back({"png_without_end_chunk", [] {
                         Bytes b = encoded(".png");
                         b.resize(b.size() - 12);
                         return b;
                     }});
    cases.push_back({"unknown_content", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; }});
    cases.push_back({"empty", [] { return Bytes{}; }});
    cases.push_back({"bmp_header_only", [] { return cut(encoded(".bmp"), 0.005); }});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, testing::ValuesIn(damage_cases()),
                         [](const testing::TestParamInfo<DamageCase>& param) {
                             return param.param.name;
                         });

TEST(DamagedFile, CutJpegNamesThePrematureEnd) {
    EXPECT_NE(decode_error(cut(encoded(".jpg"), 0.5)).find("Premature end of JPEG file"),
              std::string::npos);
    EXPECT_NE(decode_error(png_with_bad_crc()).find("CRC"), std::string::npos);
}

// ---- pages and runs the decoders were not written for ----

// TIFF pages whose samples do not fit what their photometric asks for: each is refused
// with a reason (they once decoded from bytes past the end of the row buffer).
class HostileTiff : public testing::TestWithParam<codec_corpus::CorpusFile> {};

TEST_P(HostileTiff, IsRefusedWithAReason) {
    const Bytes& bytes = GetParam().bytes;
    const std::string error = decode_error(bytes);
    EXPECT_EQ(error.rfind(prefix + "TIFF: ", 0), 0u) << error;
    EXPECT_NE(error.find("unsupported samples"), std::string::npos) << error;
    EXPECT_THROW(engine::read_image_header(bytes), engine::EngineError);
}

INSTANTIATE_TEST_SUITE_P(Pages, HostileTiff, testing::ValuesIn(codec_corpus::hostile_tiffs()),
                         [](const testing::TestParamInfo<codec_corpus::CorpusFile>& param) {
                             return param.param.name;
                         });

// Run-length BMPs of 6x3 whose runs go wrong: each fails with the decoder's reason.
struct RunCase {
    std::string name;
    int bpp;
    Bytes runs;
    std::string reason;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedRuns : public testing::TestWithParam<RunCase> {};

TEST_P(DamagedRuns, FailWithTheReason) {
    const RunCase& c = GetParam();
    const Bytes bytes = codec_corpus::rle_bmp(6, 3, c.bpp, false, c.runs);
    ASSERT_EQ(engine::read_image_header(bytes).width, 6);  // the header itself is sound
    const std::string error = decode_error(bytes);
    EXPECT_EQ(error.rfind(prefix + "BMP: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
}

std::vector<RunCase> run_cases() {
    const Bytes row = {6, 1, 0, 0};  // six pixels, end of line
    auto rows = [&](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) {
            all.insert(all.end(), p.begin(), p.end());
        }
        return all;
    };
    return {
        {"rle8_run_past_the_row", 8, rows({{7, 1, 0, 0}, row, row, {0, 1}}),
         "past the end of row 0"},
        {"rle4_run_past_the_row", 4, rows({row, {4, 0x12, 3, 0x12, 0, 0}, {0, 1}}),
         "past the end of row 1"},
        {"rle8_literal_past_the_row", 8, rows({row, row, {3, 1, 0, 4, 1, 2, 3, 4, 0, 1}}),
         "past the end of row 2"},
        {"rle8_literal_cut_short", 8, rows({row, {0, 5, 1, 2}}), "cut short"},
        {"rle4_literal_cut_short", 4, rows({{0, 6, 0x12, 0x34}}), "cut short"},
        {"rle8_move_past_the_row", 8, rows({{2, 1, 0, 2, 5, 0}, row, row, {0, 1}}),
         "move past the image"},
        {"rle8_move_past_the_image", 8, rows({row, {0, 2, 0, 2}, {0, 1}}), "move past the image"},
        {"rle8_rows_past_the_image", 8, rows({row, row, row, row, {0, 1}}),
         "past the end of the image"},
        {"rle8_final_row_unterminated", 8, rows({row, row, {6, 1}}), "ends inside row 2"},
        {"rle4_data_stops_mid_image", 4, rows({row}), "ends inside row 1"},
        {"rle8_half_an_escape", 8, rows({row, row, row, {0}}), "ends inside row 3"},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRuns, testing::ValuesIn(run_cases()),
                         [](const testing::TestParamInfo<RunCase>& param) {
                             return param.param.name;
                         });

// The runs that close an image early: the rest takes the first palette colour, as in the
// reference; the end of the data right after the last row's end is enough.
TEST(RunLength, EarlyEndAndMissingEndMarkDecodeLikeTheReference) {
    const Bytes row = {6, 1, 0, 0};
    for (const Bytes& runs : {Bytes{3, 2, 0, 1}, Bytes{0, 2, 2, 1, 2, 3, 0, 1}, [&] {
                                  Bytes b;
                                  for (int i = 0; i < 3; ++i) {
                                      b.insert(b.end(), row.begin(), row.end());
                                  }
                                  return b;
                              }()}) {
        for (bool top_down : {false, true}) {
            const Bytes bytes = codec_corpus::rle_bmp(6, 3, 8, top_down, runs);
            const cv::Mat expected = reference_decode(bytes);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(count_differences(engine::decode_image(bytes), expected), 0);
        }
    }
}

// A move (delta) skips pixels, which take the first palette colour: the same image as the
// runs that write those pixels out. (The reference reads RLE4 moves as moves along the row
// only, and stops RLE4 data at an end-of-image mark, so it is held to the written-out file,
// which ends its last row with an end-of-line mark.)
TEST(RunLength, MoveIsTheSameAsWritingTheSkippedPixels) {
    struct Pair {
        int bpp;
        Bytes with_move;
        Bytes written_out;
    };
    const Pair pairs[] = {
        {4,
         {6, 0x12, 0, 0, 0, 2, 2, 1, 4, 0x34, 0, 1},
         {6, 0x12, 0, 0, 6, 0x00, 0, 0, 2, 0x00, 4, 0x34, 0, 0}},
        {8, {6, 1, 0, 0, 0, 2, 2, 1, 4, 3, 0, 1}, {6, 1, 0, 0, 6, 0, 0, 0, 2, 0, 4, 3, 0, 0}},
        {4,
         {2, 0x56, 0, 2, 1, 2, 3, 0x78, 0, 1},
         {2, 0x56, 4, 0x00, 0, 0, 6, 0x00, 0, 0, 3, 0x00, 3, 0x78, 0, 0}},
    };
    for (const Pair& p : pairs) {
        for (bool top_down : {false, true}) {
            SCOPED_TRACE(std::to_string(p.bpp) + (top_down ? " top-down" : " bottom-up"));
            const Bytes written = codec_corpus::rle_bmp(6, 3, p.bpp, top_down, p.written_out);
            const cv::Mat expected = reference_decode(written);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(count_differences(engine::decode_image(written), expected), 0);
            const Bytes moved = codec_corpus::rle_bmp(6, 3, p.bpp, top_down, p.with_move);
            EXPECT_EQ(count_differences(engine::decode_image(moved), expected), 0);
        }
    }
}

// A header that promises more rows than the file holds fails before the image is made:
// 40000 x 40000 B,G,R would be 4.8 GB.
TEST(DamagedFile, BmpLargerThanItsDataFailsBeforeAllocating) {
    Bytes bytes;
    cv::imencode(".bmp", test_support::make_text_page(8, 8, 3, 1), bytes);
    for (std::size_t at : {18u, 22u}) {  // width, height
        bytes[at] = 0x40;
        bytes[at + 1] = 0x9C;
        bytes[at + 2] = 0;
        bytes[at + 3] = 0;
    }
    EXPECT_EQ(engine::read_image_header(bytes).width, 40000);
    EXPECT_EQ(decode_error(bytes), prefix + "BMP: premature end of file");
}

// ---- what the reference does not read, or reads differently ----

TEST(MultiImage, AnimatedWebpGivesItsFirstFrame) {
    const cv::Mat first = test_support::make_noise(23, 11, CV_8UC4, 1);
    const cv::Mat opaque_first = [&] {
        cv::Mat m = first.clone();
        m.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
        return m;
    }();
    const cv::Mat second = test_support::make_noise(23, 11, CV_8UC4, 2);
    for (const cv::Mat* f : {&first, &opaque_first}) {
        const cv::Mat decoded = engine::decode_image(codec_corpus::animated_webp(*f, second));
        ASSERT_EQ(decoded.size(), first.size());
        if (decoded.channels() == 4) {
            // the animation stores every colour of pixels that are not fully transparent
            std::vector<cv::Mat> a, b;
            cv::split(decoded, a);
            cv::split(*f, b);
            EXPECT_EQ(count_differences(a[3], b[3]), 0);
            for (int y = 0; y < first.rows; ++y) {
                for (int x = 0; x < first.cols; ++x) {
                    if (b[3].at<std::uint8_t>(y, x) == 0) {
                        continue;
                    }
                    for (std::size_t ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(a[ch].at<std::uint8_t>(y, x), b[ch].at<std::uint8_t>(y, x));
                    }
                }
            }
        } else {
            cv::Mat bgr;
            cv::cvtColor(*f, bgr, cv::COLOR_BGRA2BGR);
            EXPECT_EQ(count_differences(decoded, bgr), 0);
        }
    }
}

TEST(MultiImage, TiffGivesItsFirstPage) {
    const cv::Mat first = test_support::make_noise(13, 9, CV_8UC1, 3);
    const cv::Mat second = test_support::make_noise(7, 5, CV_8UC3, 4);
    const Bytes bytes = codec_corpus::multi_page_tiff({first, second});
    EXPECT_EQ(count_differences(engine::decode_image(bytes), first), 0);
    EXPECT_EQ(count_differences(engine::decode_image(bytes), reference_decode(bytes)), 0);
}

// 16-bit CMYK keeps the high bytes and converts them as 8-bit CMYK is converted.
TEST(Cmyk, SixteenBitTiffDecodesLikeItsHighBytes) {
    for (int channels : {4, 5}) {
        SCOPED_TRACE(channels);
        const cv::Mat cmyka = test_support::make_noise(19, 8, CV_8UC(channels), 5);
        cv::Mat cmyk;
        cv::mixChannels(cmyka, cmyk = cv::Mat(cmyka.size(), CV_8UC4),
                        std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3});
        const cv::Mat expected_bgra = reference_decode(codec_corpus::cmyk_tiff(cmyk, 8));
        ASSERT_FALSE(expected_bgra.empty());
        cv::Mat expected;
        cv::cvtColor(expected_bgra, expected, cv::COLOR_BGRA2BGR);
        const cv::Mat ours = engine::decode_image(codec_corpus::cmyk_tiff(cmyka, 16));
        ASSERT_EQ(ours.channels(), channels == 5 ? 4 : 3);
        cv::Mat ours_bgr;
        cv::mixChannels(ours, ours_bgr = cv::Mat(ours.size(), CV_8UC3),
                        std::vector<int>{0, 0, 1, 1, 2, 2});
        EXPECT_EQ(count_differences(ours_bgr, expected), 0);
        if (channels == 5) {
            cv::Mat alpha_in, alpha_out;
            cv::extractChannel(cmyka, alpha_in, 4);
            cv::extractChannel(ours, alpha_out, 3);
            EXPECT_EQ(count_differences(alpha_out, alpha_in), 0);
        }
    }
}

// An orientation tag of 6 ("rotate 90°") stays unapplied: the stored rows come back.
TEST(Orientation, ExifTagIsNotApplied) {
    const cv::Mat page = test_support::make_text_page(40, 24, 3, 4);
    Bytes plain;
    cv::imencode(".jpg", page, plain);
    const Bytes exif = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I',
        0x2A, 0,    8,    0,    0,   0,                            // TIFF header, IFD at 8
        1,    0,                                                   // one entry
        0x12, 0x01, 3,    0,    1,   0,   0,   0,   6, 0, 0,   0,  // Orientation = 6
        0,    0,    0,    0};                                      // no next IFD
    Bytes tagged(plain.begin(), plain.begin() + 2);
    tagged.insert(tagged.end(), exif.begin(), exif.end());
    tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
    const cv::Mat decoded = engine::decode_image(tagged);
    EXPECT_EQ(decoded.size(), page.size());
    EXPECT_EQ(count_differences(decoded, engine::decode_image(plain)), 0);
}

}  // namespace
