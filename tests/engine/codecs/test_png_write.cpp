// Our PNG writer on the contents that take each of its paths: sensor noise (literal
// blocks), flat pages (LZ77), both in one image (the kinds taking turns within a piece)
// and noise that does not compress, in every layout it writes, on sizes around its row
// steps and from one piece to many. The file decodes to the very pixels, by libpng and by
// our reader, and its bytes are the same under any thread limit: the limit changes the
// split of the work, never the output.

#include "engine/image_codec.h"
#include "engine/thread_limit.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Content { photo, page, photo_on_page, static_noise };

struct Case {
    std::string name;
    int channels;  // 1, 3 or 4; binary: a grey image of 0 and 255 (written as one bit)
    bool binary;
    int width;
    int height;
    Content content;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A photographed page's noise, a flat drawn page, a noisy photograph in the middle band
// of a flat page, or uniform noise, which does not compress at all (the file is larger
// than the room the writer first reserves).
cv::Mat image_for(const Case& c) {
    cv::Mat page = test_support::make_text_page(c.width, c.height, std::min(c.channels, 3), 9);
    if (c.channels == 4) {
        cv::cvtColor(page, page, cv::COLOR_BGR2BGRA);
    }
    if (c.content == Content::static_noise) {
        cv::randu(page, cv::Scalar::all(0), cv::Scalar::all(256));
    } else if (c.content != Content::page) {
        cv::Mat noise(c.height, c.width, page.type());
        cv::randn(noise, cv::Scalar::all(128), cv::Scalar::all(20));
        const int top = c.content == Content::photo ? 0 : c.height / 3;
        const int bottom = c.content == Content::photo ? c.height : 2 * c.height / 3;
        for (int y = top; y < bottom; ++y) {
            noise.row(y).copyTo(page.row(y));
        }
    }
    if (c.binary) {
        cv::threshold(page, page, 128, 255, cv::THRESH_BINARY);
    }
    return page;
}

class PngWrite : public testing::TestWithParam<Case> {};

TEST_P(PngWrite, DecodesToTheSamePixelsAndTheSameBytesUnderAnyThreadLimit) {
    const cv::Mat image = image_for(GetParam());
    const Bytes unlimited = engine::encode_image(image, ".png");
    const cv::Mat by_libpng = cv::imdecode(unlimited, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(by_libpng.empty());
    ASSERT_EQ(by_libpng.size(), image.size());
    ASSERT_EQ(by_libpng.type(), image.type());
    EXPECT_EQ(cv::norm(by_libpng, image, cv::NORM_INF), 0);
    const cv::Mat by_us = engine::decode_image(unlimited);
    ASSERT_EQ(by_us.type(), image.type());
    EXPECT_EQ(cv::norm(by_us, image, cv::NORM_INF), 0);
    for (const int threads : {1, 2, 3}) {
        const engine::ScopedThreadLimit limit(threads);
        EXPECT_TRUE(engine::encode_image(image, ".png") == unlimited) << threads << " threads";
    }
}

std::vector<Case> cases() {
    std::vector<Case> out;
    struct Layout {
        const char* name;
        int channels;
        bool binary;
    };
    const Layout layouts[] = {
        {"grey", 1, false}, {"binary", 1, true}, {"bgr", 3, false}, {"bgra", 4, false}};
    struct Size {
        int width;
        int height;
    };
    // One pixel; widths off the 32-byte and five-pixel steps; tall enough for many pieces.
    const Size sizes[] = {{1, 1}, {17, 33}, {1001, 700}};
    const std::pair<Content, const char*> contents[] = {{Content::photo, "photo"},
                                                        {Content::page, "page"},
                                                        {Content::photo_on_page, "photo_on_page"},
                                                        {Content::static_noise, "static"}};
    for (const Layout& l : layouts) {
        for (const Size& s : sizes) {
            for (const auto& [content, content_name] : contents) {
                out.push_back({std::string(l.name) + "_" + content_name + "_" +
                                   std::to_string(s.width) + "x" + std::to_string(s.height),
                               l.channels, l.binary, s.width, s.height, content});
            }
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngWrite, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

}  // namespace
