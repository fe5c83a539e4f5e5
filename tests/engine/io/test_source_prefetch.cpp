// The read-ahead is used only while it still shows the file as it is.

#include "engine/enhance.h"
#include "engine/file_io.h"
#include "engine/image_codec.h"
#include "engine/source_prefetch.h"
#include "engine/thread_limit.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using test_support::count_differences;

TEST(SourcePrefetch, GivesTheDecodedSourceOnceAndOnlyForItsPathAndItsRun) {
    test_support::ScratchDir dir;
    const engine::ScopedThreadLimit two_threads(2);  // the read-ahead needs a thread to spare
    engine::SourceReadAhead read_ahead;
    const cv::Mat page = test_support::make_text_page(30, 20, 3, 1);
    engine::write_file_atomically(dir / "a.png", engine::encode_image(page, ".png"));
    const engine::RunSettings s{engine::Method::pil, engine::ColorMode::bw, 2, 3};
    read_ahead.start(dir / "a.png", s);
    EXPECT_FALSE(read_ahead.take(dir / "b.png", s).has_value());
    const auto taken = read_ahead.take(dir / "a.png", s);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(count_differences(*taken, page), 0);
    EXPECT_FALSE(read_ahead.take(dir / "a.png", s).has_value());

    // Each run has its own read-ahead: another run decodes the source itself.
    engine::SourceReadAhead other_run;
    read_ahead.start(dir / "a.png", s);
    EXPECT_FALSE(other_run.take(dir / "a.png", s).has_value());
    EXPECT_TRUE(read_ahead.take(dir / "a.png", s).has_value());
}

TEST(SourcePrefetch, ChangedFileOrOtherRouteIsDecodedAgain) {
    test_support::ScratchDir dir;
    const engine::ScopedThreadLimit two_threads(2);  // the read-ahead needs a thread to spare
    engine::SourceReadAhead read_ahead;
    const cv::Mat before = test_support::make_text_page(30, 20, 3, 1);
    const cv::Mat after = test_support::make_text_page(31, 20, 3, 2);
    const engine::RunSettings s{engine::Method::pil, engine::ColorMode::bw, 2, 3};
    engine::write_file_atomically(dir / "a.png", engine::encode_image(before, ".png"));
    read_ahead.start(dir / "a.png", s);
    read_ahead.drop(dir / "a.png");  // waits for the read-ahead
    read_ahead.start(dir / "a.png", s);
    engine::write_file_atomically(dir / "a.png", engine::encode_image(after, ".png"));
    fs::last_write_time(dir / "a.png", fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_FALSE(read_ahead.take(dir / "a.png", s).has_value());
    // Read ahead again, the changed file gives its new pixels.
    read_ahead.start(dir / "a.png", s);
    const auto again = read_ahead.take(dir / "a.png", s);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(count_differences(*again, after), 0);

    const engine::RunSettings other{engine::Method::opencv, engine::ColorMode::color, 2, 3};
    read_ahead.start(dir / "a.png", other);
    EXPECT_EQ(count_differences(*read_ahead.take(dir / "a.png", other), after), 0);
    read_ahead.start(dir / "a.png", s);
    EXPECT_FALSE(read_ahead.take(dir / "a.png", other).has_value());

    // a failure read ahead comes back when the source is taken
    std::ofstream(dir / "bad.png") << "not an image";
    read_ahead.start(dir / "bad.png", s);
    EXPECT_THROW(read_ahead.take(dir / "bad.png", s), engine::EngineError);
}

}  // namespace
