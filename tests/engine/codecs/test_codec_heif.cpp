// HEIC/HEIF and AVIF through libheif. OpenCV cannot read them, so the references are the
// images we wrote (lossy at quality 90: pixels close, size and layout exact) and libheif's
// own answers: damaged files fail with the reason libheif gives, the header agrees with
// the decoded image, deep samples keep their high byte, and a claimed size beyond the
// memory budget is refused from the header alone.

#include "engine/image_codec.h"
#include "engine/memory_budget.h"
#include "engine/settings.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A page with a colour gradient, dark text and (for 4 channels) a graded alpha.
cv::Mat make_picture(int width, int height, int channels) {
    cv::Mat bgr(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bgr.at<cv::Vec3b>(y, x) = {static_cast<std::uint8_t>(60 + x * 120 / width),
                                       static_cast<std::uint8_t>(200 - y * 100 / height), 180};
        }
    }
    cv::putText(bgr, "Ab 12", {4, height / 2 + 6}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                cv::Scalar(20, 20, 20), 2, cv::LINE_AA);
    cv::Mat out;
    if (channels == 1) {
        cv::cvtColor(bgr, out, cv::COLOR_BGR2GRAY);
    } else if (channels == 4) {
        cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                out.at<cv::Vec4b>(y, x)[3] = static_cast<std::uint8_t>(255 - x * 200 / width);
            }
        }
    } else {
        out = bgr;
    }
    return out;
}

// The mean absolute difference per sample.
double mean_difference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    const cv::Scalar sums = cv::sum(diff);
    return (sums[0] + sums[1] + sums[2] + sums[3]) / static_cast<double>(a.total() * a.elemSize());
}

std::string decode_error(const Bytes& bytes) {
    try {
        engine::decode_image(bytes);
    } catch (const engine::EngineError& e) {
        return e.what();
    }
    return "decoded";
}

std::string header_error(const Bytes& bytes) {
    try {
        engine::read_image_header(bytes);
    } catch (const engine::EngineError& e) {
        return e.what();
    }
    return "read";
}

// What libheif itself says of the file: its first failure reading the file, finding the
// primary image or decoding it, or "" when it decodes.
std::string libheif_reason(const Bytes& bytes) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(),
                                                               heif_context_free);
    heif_error e =
        heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
    if (e.code != heif_error_Ok) {
        return e.message;
    }
    heif_image_handle* handle = nullptr;
    e = heif_context_get_primary_image_handle(ctx.get(), &handle);
    if (e.code != heif_error_Ok) {
        return e.message;
    }
    heif_image* image = nullptr;
    e = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          nullptr);
    heif_image_release(image);
    heif_image_handle_release(handle);
    return e.code != heif_error_Ok ? e.message : "";
}

// The offset of the first box of type `type` (its size field), or npos.
std::size_t find_box(const Bytes& bytes, const char* type) {
    const auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    return at == bytes.end() ? std::string::npos : static_cast<std::size_t>(at - bytes.begin()) - 4;
}

void put_u32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    }
}

const Bytes& encoded(const std::string& extension) {
    static std::map<std::string, Bytes> cache;
    auto [it, added] = cache.try_emplace(extension);
    if (added) {
        it->second = engine::encode_image(make_picture(64, 48, 3), extension);
    }
    return it->second;
}

// ---- round trip ----

struct RoundTrip {
    std::string extension;
    int channels;
    int width;
    int height;
};

void PrintTo(const RoundTrip& c, std::ostream* os) {
    *os << c.extension << " c" << c.channels << " " << c.width << "x" << c.height;
}

class HeifRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(HeifRoundTrip, DecodesCloseToWhatWasWrittenAndTheHeaderAgrees) {
    const RoundTrip c = GetParam();
    const cv::Mat picture = make_picture(c.width, c.height, c.channels);
    const Bytes bytes = engine::encode_image(picture, c.extension);

    const cv::Mat decoded = engine::decode_image(bytes);
    ASSERT_EQ(decoded.size(), picture.size());
    ASSERT_EQ(decoded.type(), CV_8UC(c.channels == 4 ? 4 : 3)) << "grey is written as colour";
    cv::Mat expected = picture;
    if (c.channels == 1) {
        cv::cvtColor(picture, expected, cv::COLOR_GRAY2BGR);
    }
    EXPECT_LT(mean_difference(decoded, expected), 4.0);

    const engine::ImageHeader header = engine::read_image_header(bytes);
    EXPECT_EQ(header.width, decoded.cols);
    EXPECT_EQ(header.height, decoded.rows);
    EXPECT_EQ(header.channels, decoded.channels());
    EXPECT_GT(header.decode_scratch_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HeifRoundTrip,
    testing::Values(RoundTrip{".heic", 3, 64, 48}, RoundTrip{".heic", 4, 64, 48},
                    RoundTrip{".heic", 1, 64, 48}, RoundTrip{".heif", 3, 31, 17},
                    RoundTrip{".avif", 3, 64, 48}, RoundTrip{".avif", 4, 33, 21},
                    RoundTrip{".avif", 1, 64, 48}),
    [](const testing::TestParamInfo<RoundTrip>& p) {
        return p.param.extension.substr(1) + "_c" + std::to_string(p.param.channels) + "_" +
               std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
    });

TEST(Heif, HeicAndAvifAreTheirOwnCodecsAndImageExtensions) {
    for (const char* ext : {".heic", ".heif", ".avif"}) {
        EXPECT_TRUE(engine::is_image_extension(ext)) << ext;
    }
    // HEVC behind .heic, AV1 behind .avif: libheif names the brand of each.
    EXPECT_EQ(heif_main_brand(encoded(".heic").data(), 12), heif_heic);
    EXPECT_EQ(heif_main_brand(encoded(".avif").data(), 12), heif_avif);
}

// ---- deep samples ----

// A flat 10- or 12-bit colour written through libheif: it decodes to its high byte. (HEVC
// only: Debian 12's aom stops on an assertion when libheif 1.15 hands it deep samples.)
Bytes flat_deep_image(heif_compression_format format, int bits, std::uint16_t r, std::uint16_t g,
                      std::uint16_t b) {
    const int w = 64, h = 64;
    heif_image* image = nullptr;
    EXPECT_EQ(
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, &image)
            .code,
        heif_error_Ok);
    EXPECT_EQ(heif_image_add_plane(image, heif_channel_interleaved, w, h, bits).code,
              heif_error_Ok);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(plane + y * stride);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(ctx, format, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 95);
    EXPECT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    Bytes out;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* o = static_cast<Bytes*>(user);
                           o->insert(o->end(), static_cast<const std::uint8_t*>(data),
                                     static_cast<const std::uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    EXPECT_EQ(heif_context_write(ctx, &writer, &out).code, heif_error_Ok);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    heif_image_release(image);
    return out;
}

TEST(Heif, DeepSamplesKeepTheirHighByte) {
    struct Deep {
        heif_compression_format format;
        int bits;
    };
    for (const Deep d : {Deep{heif_compression_HEVC, 10}, Deep{heif_compression_HEVC, 12}}) {
        SCOPED_TRACE(std::to_string(d.bits) + " bits, format " + std::to_string(d.format));
        const int top = (1 << d.bits) - 1;
        // Values whose low bits would change an 8-bit rounding (not just a shift).
        const auto r = static_cast<std::uint16_t>(top * 3 / 4 + 3);
        const auto g = static_cast<std::uint16_t>(top / 2 + 3);
        const auto b = static_cast<std::uint16_t>(top / 5 + 3);
        const Bytes bytes = flat_deep_image(d.format, d.bits, r, g, b);
        const engine::ImageHeader header = engine::read_image_header(bytes);
        EXPECT_EQ(header.channels, 3);
        const cv::Mat decoded = engine::decode_image(bytes);
        ASSERT_EQ(decoded.type(), CV_8UC3);
        const cv::Vec3b centre = decoded.at<cv::Vec3b>(32, 32);
        const int shift = d.bits - 8;
        EXPECT_NEAR(centre[2], r >> shift, 2);
        EXPECT_NEAR(centre[1], g >> shift, 2);
        EXPECT_NEAR(centre[0], b >> shift, 2);
    }
}

// ---- damage ----

struct Damage {
    std::string name;
    std::function<Bytes()> make;
};

void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

Bytes cut(const std::string& extension, double fraction) {
    const Bytes& whole = encoded(extension);
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                    static_cast<double>(whole.size()) * fraction));
}

// The primary item names an item that is not in the file.
Bytes missing_primary_item(const std::string& extension) {
    Bytes b = encoded(extension);
    const std::size_t pitm = find_box(b, "pitm");
    b[pitm + 12] = 0x00;  // item ID (16 bits, version 0)
    b[pitm + 13] = 0x63;
    return b;
}

// The coded picture itself overwritten: the item is there, its data is not a picture.
Bytes corrupt_image_data(const std::string& extension) {
    Bytes b = encoded(extension);
    const std::size_t mdat = find_box(b, "mdat");
    for (std::size_t i = mdat + 8; i < b.size(); ++i) {
        b[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    }
    return b;
}

class HeifDamage : public testing::TestWithParam<Damage> {};

TEST_P(HeifDamage, FailsWithLibheifsReason) {
    const Bytes bytes = GetParam().make();
    const std::string reason = libheif_reason(bytes);
    ASSERT_FALSE(reason.empty()) << "libheif decodes this file";
    EXPECT_EQ(decode_error(bytes), "无法识别的图片内容: HEIF: " + reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeifDamage,
    testing::Values(
        Damage{"heic_cut_after_header", [] { return cut(".heic", 0.1); }},
        Damage{"heic_cut_in_half", [] { return cut(".heic", 0.5); }},
        Damage{"heic_cut_before_end", [] { return cut(".heic", 0.98); }},
        Damage{"avif_cut_in_half", [] { return cut(".avif", 0.5); }},
        Damage{"heic_missing_primary_item", [] { return missing_primary_item(".heic"); }},
        Damage{"avif_missing_primary_item", [] { return missing_primary_item(".avif"); }},
        Damage{"heic_corrupt_image_data", [] { return corrupt_image_data(".heic"); }},
        Damage{"avif_corrupt_image_data", [] { return corrupt_image_data(".avif"); }}),
    [](const testing::TestParamInfo<Damage>& p) { return p.param.name; });

// A bit depth outside 8, 10 and 12 is refused from the header on, before any decoding.
// (AV1's configuration box can only say 8, 10 or 12; an AVIF that claims a depth its
// picture does not have is among the damaged files.)
TEST(Heif, UnsupportedBitDepthIsRefused) {
    // HEVC's configuration box names the luma depth (8 + 0..7 bits); 14 is claimed here.
    Bytes heic = encoded(".heic");
    const std::size_t hvcc = find_box(heic, "hvcC");
    heic[hvcc + 8 + 17] = static_cast<std::uint8_t>(0xF8 | 6);
    const std::string expected = "无法识别的图片内容: HEIF: unsupported bit depth 14";
    EXPECT_EQ(header_error(heic), expected);
    EXPECT_EQ(decode_error(heic), expected);
}

// libheif writes our HEIC as a grid of one tile: the grid claiming 100000x100000 (every
// image size box says so) is refused by the budget from its header.
TEST(Heif, HugeGridIsRefusedByTheBudgetBeforeDecoding) {
    Bytes b = encoded(".heic");
    ASSERT_NE(find_box(b, "grid"), std::string::npos);
    const std::string_view ispe_type = "ispe";
    for (auto at = b.begin();
         (at = std::search(at, b.end(), ispe_type.begin(), ispe_type.end())) != b.end(); ++at) {
        const auto box = static_cast<std::size_t>(at - b.begin()) - 4;
        put_u32(b, box + 12, 100000);
        put_u32(b, box + 16, 100000);
    }
    const engine::ImageHeader header = engine::read_image_header(b);
    ASSERT_EQ(header.width, 100000);
    ASSERT_EQ(header.height, 100000);
    try {
        engine::check_fits_budget(header, b.size(), engine::RunSettings{});
        FAIL() << "the budget let it through";
    } catch (const engine::EngineError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("图片过大: 100000x100000, 约需 ", 0), 0u) << e.what();
    }
}

}  // namespace
