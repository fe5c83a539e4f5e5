// The read-ahead is used only while it still shows the file as it is.

#include "engine/enhance.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/source_prefetch.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using test_support::count_differences;

TEST(SourcePrefetch, GivesTheDecodedSourceOnceAndOnlyForItsPath) {
    test_support::ScratchDir dir;
    const cv::Mat page = test_support::make_text_page(30, 20, 3, 1);
    engine::write_file_atomically(dir / "a.png", engine::encode_image(page, ".png"));
    const engine::RunSettings s{engine::Method::pil, engine::ColorMode::bw, 2, 3};
    engine::prefetch_source(dir / "a.png", s);
    EXPECT_FALSE(engine::take_prefetched_source(dir / "b.png", s).has_value());
    const auto taken = engine::take_prefetched_source(dir / "a.png", s);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(count_differences(*taken, page), 0);
    EXPECT_FALSE(engine::take_prefetched_source(dir / "a.png", s).has_value());
}

TEST(SourcePrefetch, ChangedFileOrOtherRouteIsDecodedAgain) {
    test_support::ScratchDir dir;
    const cv::Mat before = test_support::make_text_page(30, 20, 3, 1);
    const cv::Mat after = test_support::make_text_page(31, 20, 3, 2);
    const engine::RunSettings s{engine::Method::pil, engine::ColorMode::bw, 2, 3};
    engine::write_file_atomically(dir / "a.png", engine::encode_image(before, ".png"));
    engine::prefetch_source(dir / "a.png", s);
    engine::drop_prefetched_source(dir / "a.png");  // waits for the read-ahead
    engine::prefetch_source(dir / "a.png", s);
    engine::write_file_atomically(dir / "a.png", engine::encode_image(after, ".png"));
    fs::last_write_time(dir / "a.png", fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_FALSE(engine::take_prefetched_source(dir / "a.png", s).has_value());
    // Read ahead again, the changed file gives its new pixels.
    engine::prefetch_source(dir / "a.png", s);
    const auto again = engine::take_prefetched_source(dir / "a.png", s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(count_differences(*again, after), 0);

    const engine::RunSettings other{engine::Method::opencv, engine::ColorMode::color, 2, 3};
    engine::prefetch_source(dir / "a.png", other);
    EXPECT_EQ(count_differences(*engine::take_prefetched_source(dir / "a.png", other), after), 0);
    engine::prefetch_source(dir / "a.png", s);
    EXPECT_FALSE(engine::take_prefetched_source(dir / "a.png", other).has_value());

    // a failure read ahead comes back when the source is taken
    std::ofstream(dir / "bad.png") << "not an image";
    engine::prefetch_source(dir / "bad.png", s);
    EXPECT_THROW(engine::take_prefetched_source(dir / "bad.png", s), engine::EngineError);
}

}  // namespace
