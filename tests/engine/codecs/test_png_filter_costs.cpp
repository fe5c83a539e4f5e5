// The PNG writer's filter choice: the AVX2 kernel's four sums equal the scalar kernel's on
// every row length around its 32-byte steps, every pixel size, and rows whose differences
// reach the signed byte's ends (-128 counts 128), so the written file does not depend on
// the CPU. The same for the kernel that puts B,G,R rows in PNG's order. On a CPU without
// AVX2 both calls take the scalar kernel.

#include "codecs/png_filter_costs.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::codec::FilterCosts;

void expect_same(const FilterCosts& vector, const FilterCosts& scalar, const std::string& what) {
    EXPECT_EQ(vector.none, scalar.none) << what;
    EXPECT_EQ(vector.sub, scalar.sub) << what;
    EXPECT_EQ(vector.up, scalar.up) << what;
    EXPECT_EQ(vector.paeth, scalar.paeth) << what;
}

TEST(PngFilterCosts, VectorKernelSumsAsTheScalarOne) {
    const cv::Mat noise = test_support::make_noise(300, 2, CV_8UC1, 3);
    const cv::Mat page = test_support::make_text_page(300, 2, 1, 3);
    // Alternating 0 and 255, and 128 against 0: differences of -128, 127 and 128.
    std::vector<std::uint8_t> extremes(600);
    for (std::size_t i = 0; i < extremes.size(); ++i) {
        extremes[i] =
            static_cast<std::uint8_t>(i % 600 < 300 ? (i % 2 ? 255 : 0) : (i % 3 ? 128 : 0));
    }
    struct Rows {
        const char* name;
        const std::uint8_t* prev;
        const std::uint8_t* cur;
    };
    const Rows sources[] = {{"noise", noise.ptr(0), noise.ptr(1)},
                            {"text", page.ptr(0), page.ptr(1)},
                            {"extremes", extremes.data(), extremes.data() + 300}};
    for (const Rows& rows : sources) {
        for (const std::size_t bpp : {1u, 3u, 4u}) {
            for (std::size_t n = 1; n <= 300; ++n) {
                const std::string what = std::string(rows.name) + " bpp " + std::to_string(bpp) +
                                         " n " + std::to_string(n);
                expect_same(engine::codec::row_filter_costs(rows.cur, rows.prev, n, bpp, true),
                            engine::codec::row_filter_costs(rows.cur, rows.prev, n, bpp, false),
                            what);
            }
        }
    }
}

// The "paeth" filter's bytes from the vector kernel are the scalar loop's, on the same rows.
TEST(PngFilterCosts, VectorPaethFilterGivesTheScalarOnesBytes) {
    const cv::Mat noise = test_support::make_noise(300, 2, CV_8UC1, 4);
    const cv::Mat page = test_support::make_text_page(300, 2, 1, 6);
    std::vector<std::uint8_t> extremes(600);
    for (std::size_t i = 0; i < extremes.size(); ++i) {
        extremes[i] = static_cast<std::uint8_t>(i % 7 < 3 ? (i % 2 ? 255 : 0) : (i % 3 ? 128 : 1));
    }
    const std::pair<const std::uint8_t*, const std::uint8_t*> rows[] = {
        {noise.ptr(0), noise.ptr(1)},
        {page.ptr(0), page.ptr(1)},
        {extremes.data(), extremes.data() + 300}};
    for (const auto& [prev, cur] : rows) {
        for (const std::size_t bpp : {1u, 3u, 4u}) {
            for (std::size_t n = 1; n <= 300; ++n) {
                std::vector<std::uint8_t> vector(n + 1, 9), scalar(n + 1, 9);
                engine::codec::paeth_filter(cur, prev, n, bpp, vector.data(), true);
                engine::codec::paeth_filter(cur, prev, n, bpp, scalar.data(), false);
                EXPECT_EQ(vector, scalar) << "bpp " << bpp << " n " << n;
            }
        }
    }
}

// The sums by hand on one small row: the scalar kernel is the reference above.
TEST(PngFilterCosts, SmallRowByHand) {
    const std::uint8_t prev[] = {10, 20, 30, 40};
    const std::uint8_t cur[] = {12, 25, 200, 41};
    // none: 12 + 25 + |int8(200)| 56 + 41; sub (bpp 1): 12 + 13 + 175->-81 81 + 159->-97 97;
    // up: 2 + 5 + 170->-86 86 + 1; paeth: first byte as up (2), then the predictor's pick.
    const FilterCosts c = engine::codec::row_filter_costs(cur, prev, 4, 1, false);
    EXPECT_EQ(c.none, 12u + 25u + 56u + 41u);
    EXPECT_EQ(c.sub, 12u + 13u + 81u + 97u);
    EXPECT_EQ(c.up, 2u + 5u + 86u + 1u);
    // x=25 a=12 b=20 c=10: pa=10 pb=2 pc=12 -> b=20, 5; x=200 a=25 b=30 c=20: pa=10 pb=5
    // pc=15 -> b=30, 170->86; x=41 a=200 b=40 c=30: pa=10 pb=170 pc=180 -> a=200, -159->97.
    EXPECT_EQ(c.paeth, 2u + 5u + 86u + 97u);
}

}  // namespace

// The row put in R,G,B order: the shuffle's five-pixel steps and their scalar tail give
// what the scalar loop gives, on every length around the steps.
TEST(PngRowOrder, VectorSwapGivesTheScalarOnesBytes) {
    const cv::Mat row = test_support::make_noise(101, 1, CV_8UC3, 5);
    for (std::size_t pixels = 0; pixels <= 101; ++pixels) {
        std::vector<std::uint8_t> vector(3 * pixels + 1, 7), scalar(3 * pixels + 1, 7);
        engine::codec::rgb_from_bgr(row.ptr(0), pixels, vector.data(), true);
        engine::codec::rgb_from_bgr(row.ptr(0), pixels, scalar.data(), false);
        EXPECT_EQ(vector, scalar) << pixels << " pixels";
        for (std::size_t p = 0; p < pixels; ++p) {
            ASSERT_EQ(scalar[3 * p], row.ptr(0)[3 * p + 2]) << "pixel " << p;
        }
        EXPECT_EQ(vector.back(), 7) << "written past the row";
    }
}
