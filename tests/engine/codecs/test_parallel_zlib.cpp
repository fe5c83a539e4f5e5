// The parallel deflate behind the PNG writer: whichever library deflates the pieces (igzip
// where the build has it, zlib as the fallback), with noisy batches as literal blocks or
// not, the parts, joined, are one zlib stream that inflates to exactly the rows that were
// made and whose checksum zlib accepts, also where literal and LZ77 batches take turns
// within a piece; and igzip's stream stays within a tenth of zlib's size on a text page.

#include "codecs/parallel_zlib.h"

#include "support/zlib_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using engine::Deflater;

enum class Content { blank, noise, text_lines, noise_and_blank_bands };

struct Case {
    std::string name;
    int rows;
    std::size_t row_bytes;
    Content content;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The rows of a case: a blank page, noise, or grey text lines as OpenCV draws them.
Bytes made_rows(const Case& c) {
    const auto width = static_cast<int>(c.row_bytes);
    cv::Mat page(c.rows, width, CV_8UC1, cv::Scalar(0));
    switch (c.content) {
        case Content::blank:
            break;
        case Content::noise:
            cv::randu(page, 0, 256);
            break;
        case Content::text_lines:
            page.setTo(255);
            for (int y = 20; y < c.rows; y += 28) {
                for (int x = 0; x < width; x += 560) {
                    cv::putText(page, "The quick brown fox jumps 0123", {x, y},
                                cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(20), 1, cv::LINE_AA);
                }
            }
            break;
        case Content::noise_and_blank_bands:
            // Bands of 40 rows: the batches of 16 rows change kind within a piece.
            for (int y = 0; y < c.rows; y += 80) {
                cv::Mat band = page.rowRange(y, std::min(c.rows, y + 40));
                cv::randu(band, 0, 256);
            }
            break;
    }
    return Bytes(page.data, page.data + page.total());
}

Bytes compress(const Case& c, const Bytes& raw, Deflater deflater, bool literal_blocks = true) {
    const std::vector<engine::ByteBlock> parts = engine::parallel_zlib_compress(
        c.rows, c.row_bytes,
        [&](int first, int last, std::uint8_t* out) {
            const std::size_t begin = static_cast<std::size_t>(first) * c.row_bytes;
            const std::size_t end = static_cast<std::size_t>(last) * c.row_bytes;
            std::copy(raw.begin() + static_cast<std::ptrdiff_t>(begin),
                      raw.begin() + static_cast<std::ptrdiff_t>(end), out);
        },
        engine::ZlibSettings{1, Z_RLE, deflater, literal_blocks});
    Bytes joined;
    for (const engine::ByteBlock& part : parts) {
        joined.insert(joined.end(), part.data.get(), part.data.get() + part.size);
    }
    return joined;
}

class ParallelZlib : public testing::TestWithParam<Case> {};

TEST_P(ParallelZlib, EachDeflaterGivesOneStreamOfTheSameBytes) {
    const Bytes raw = made_rows(GetParam());
    for (const Deflater deflater : {Deflater::fastest, Deflater::zlib}) {
        for (const bool literal_blocks : {true, false}) {
            SCOPED_TRACE(std::string(deflater == Deflater::zlib ? "zlib" : "fastest") +
                         (literal_blocks ? " with literal blocks" : " alone"));
            const Bytes stream = compress(GetParam(), raw, deflater, literal_blocks);
            ASSERT_GE(stream.size(), 6u);
            EXPECT_EQ(stream[0], 0x78);
            EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0) << "zlib header check bits";
            EXPECT_TRUE(test_support::inflate_whole(stream, raw.size(), false) == raw);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParallelZlib,
    testing::Values(Case{"one_row", 1, 301, Content::text_lines},
                    Case{"fewer_rows_than_pieces", 3, 400'000, Content::noise},
                    Case{"blank_many_pieces", 1000, 4001, Content::blank},
                    Case{"noise_many_pieces", 700, 4001, Content::noise},
                    Case{"text_many_pieces", 1200, 3001, Content::text_lines},
                    Case{"noise_and_blank_bands", 1500, 2003, Content::noise_and_blank_bands}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(ParallelZlib, IgzipStaysWithinATenthOfZlibsSizeOnATextPage) {
    if (!engine::have_igzip()) {
        GTEST_SKIP() << "built without igzip: zlib deflates every piece";
    }
    const Case page{"page", 2000, 3001, Content::text_lines};
    const Bytes raw = made_rows(page);
    const std::size_t igzip = compress(page, raw, Deflater::fastest).size();
    const std::size_t zlib = compress(page, raw, Deflater::zlib).size();
    EXPECT_LE(static_cast<double>(igzip), 1.1 * static_cast<double>(zlib))
        << "igzip " << igzip << " bytes, zlib " << zlib << " bytes";
}

}  // namespace
