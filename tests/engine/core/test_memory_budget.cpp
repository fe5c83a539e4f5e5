// The size checks before decoding: a header whose route would not fit the budget, and a
// file too large to read, fail at once with a clear line and leave nothing behind.

#include "engine/codecs/codec_corpus.h"
#include "engine/enhance.h"
#include "engine/image_codec.h"
#include "engine/memory_budget.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// A PNG that says it is width x height grey but whose data is a single empty row: only
// the header is valid. Decoding it would fail, so a budget failure proves the header alone
// was read.
std::vector<std::uint8_t> png_header_only(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, std::vector<std::uint8_t> data) {
        const auto n = static_cast<std::uint32_t>(data.size());
        for (int s = 24; s >= 0; s -= 8)
            png.push_back(static_cast<std::uint8_t>(n >> s));
        std::vector<std::uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        for (int s = 24; s >= 0; s -= 8)
            png.push_back(static_cast<std::uint8_t>(crc >> s));
    };
    std::vector<std::uint8_t> ihdr;
    for (std::uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

class BudgetScope {
  public:
    explicit BudgetScope(std::uint64_t bytes) { engine::set_memory_budget(bytes); }
    ~BudgetScope() { engine::set_memory_budget(0); }
};

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TEST(MemoryBudget, OversizedHeaderFailsBeforeDecodingAndWritesNothing) {
    test_support::ScratchDir dir;
    write_bytes(dir / "huge.png", png_header_only(30000, 30000));
    const engine::RunSettings opencv_colour{engine::Method::opencv, engine::ColorMode::color, 1.5,
                                            2.0};
    const double need = 30000.0 * 30000.0 * engine::route_bytes_per_pixel(opencv_colour);
    const std::string megabytes = std::to_string(static_cast<std::uint64_t>(
        (need + static_cast<double>(fs::file_size(dir / "huge.png")) + (1 << 20) - 1) / (1 << 20)));
    const auto outcome =
        engine::enhance_image_file(dir / "huge.png", dir / "out" / "r.png", opencv_colour);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "图片过大: 30000x30000, 约需 " + megabytes + " MB 内存");
    EXPECT_FALSE(fs::exists(dir / "out" / "r.png"));
}

// Each route's need is checked against the budget that is set, not a fixed limit.
TEST(MemoryBudget, BudgetDecidesAndEveryRouteHasANeed) {
    test_support::ScratchDir dir;
    const cv::Mat page = test_support::make_text_page(200, 100, 3, 2);
    write_bytes(dir / "page.png", engine::encode_image(page, ".png"));
    using engine::Method;
    for (const Method method :
         {Method::auto_select, Method::opencv, Method::pil, Method::document}) {
        for (const engine::ColorMode style : {engine::ColorMode::bw, engine::ColorMode::color}) {
            SCOPED_TRACE(std::string(engine::method_name(method)) + " " +
                         std::string(engine::color_mode_name(style)));
            const engine::RunSettings s{method, style, 1.5, 2.0};
            EXPECT_GE(engine::route_bytes_per_pixel(s), 4.0);  // at least the decoded image
            BudgetScope tight(std::uint64_t{1} << 20);         // 1 MB: a 600 kpx source needs more
            const engine::ImageHeader header =
                engine::read_image_header(png_header_only(1000, 600));
            EXPECT_THROW(engine::check_fits_budget(header, 0, s), engine::EngineError);
        }
    }
    BudgetScope ample(std::uint64_t{64} << 20);
    EXPECT_TRUE(
        engine::enhance_image_file(dir / "page.png", dir / "r.png",
                                   {engine::Method::opencv, engine::ColorMode::color, 1.5, 2.0})
            .ok);
    EXPECT_GT(engine::memory_budget(), 0u);
}

// The decoder's own buffers count: a float colour TIFF (held whole as 12-byte samples while
// it is converted) is refused under a budget its route would fit, while an 8-bit page of the
// same size fits it.
TEST(MemoryBudget, DecodersOwnBuffersCount) {
    const engine::RunSettings pil_bw{engine::Method::pil, engine::ColorMode::bw, 1.5, 2.0};
    const cv::Size size(1000, 1000);
    const double pixels = static_cast<double>(size.area());
    const auto budget_for = [&](const std::vector<std::uint8_t>& bytes) {
        return static_cast<std::uint64_t>(pixels * engine::route_bytes_per_pixel(pil_bw)) +
               bytes.size() + (std::uint64_t{12} << 20);
    };
    const auto fits = [&](const std::string& layout) {
        const auto bytes = codec_corpus::corpus_at(size, layout).at(0).bytes;
        BudgetScope scope(budget_for(bytes));
        try {
            engine::check_fits_budget(engine::read_image_header(bytes), bytes.size(), pil_bw);
            return true;
        } catch (const engine::EngineError&) {
            return false;
        }
    };
    EXPECT_FALSE(fits("tiff_float_bgr_17x13"));
    EXPECT_TRUE(fits("tiff_grey_17x13"));
}

TEST(MemoryBudget, DefaultIsAvailableMemoryCappedAtEightGigabytes) {
    engine::set_memory_budget(0);
    const std::uint64_t available = engine::available_memory_bytes();
    EXPECT_GT(available, 0u);
    EXPECT_EQ(engine::memory_budget(), std::min<std::uint64_t>(available, std::uint64_t{8} << 30));
}

// A file of 2 GiB is refused by its size alone (a sparse file: nothing is read).
TEST(MemoryBudget, FileOfTwoGigabytesIsRefusedUnread) {
    test_support::ScratchDir dir;
    const fs::path big = dir / "big.png";
    write_bytes(big, png_header_only(10, 10));
    std::error_code ec;
    fs::resize_file(big, engine::max_source_file_bytes, ec);
    if (ec) {
        GTEST_SKIP() << "no sparse file here: " << ec.message();
    }
    const auto outcome = engine::enhance_image_file(
        big, dir / "out" / "r.png", {engine::Method::pil, engine::ColorMode::bw, 1.5, 2.0});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "图片过大: 文件大小 2048 MB, 超过 2048 MB 的上限");
    fs::resize_file(big, engine::max_source_file_bytes - 1, ec);
    EXPECT_NO_THROW(engine::check_file_size(fs::file_size(big)));
}

}  // namespace
