// Images on huge pages hold their pixels like any other, and change no route's result.

#include "engine/platform.h"
#include "engine/route.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

using test_support::count_differences;

// Restores OpenCV's own allocator for the images made after the test.
struct DefaultAllocatorScope {
    DefaultAllocatorScope() { engine::use_huge_pages_for_images(); }
    ~DefaultAllocatorScope() { cv::Mat::setDefaultAllocator(cv::Mat::getStdAllocator()); }
    DefaultAllocatorScope(const DefaultAllocatorScope&) = delete;
    DefaultAllocatorScope& operator=(const DefaultAllocatorScope&) = delete;
};

TEST(HugePageImages, HoldEveryByteOfSmallAndLargeImages) {
    struct Case {
        int rows, cols, type;
    };
    // Below and above the size that gets a mapping of its own, and one not a whole number
    // of huge pages.
    for (const Case c : {Case{16, 16, CV_8UC1}, Case{1023, 1024, CV_8UC4},
                         Case{3000, 4000, CV_8UC3}, Case{1501, 2003, CV_32FC3}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " type " << c.type);
        cv::Mat image;
        image.allocator = engine::huge_page_image_allocator();
        image.create(c.rows, c.cols, c.type);
        ASSERT_EQ(image.step[0], static_cast<std::size_t>(c.cols) * image.elemSize());
        cv::randu(image, 0, 255);
        const cv::Mat copy = image.clone();
        const cv::Mat tail = image.rowRange(c.rows - 1, c.rows).clone();
        image.release();  // the copies stay whole after the mapping is gone
        EXPECT_EQ(cv::norm(copy.rowRange(c.rows - 1, c.rows), tail, cv::NORM_INF), 0.0);
    }
}

// Images on fresh huge pages, and within a run on reused mappings that hold whatever the
// last image of their size left in them, give every route the same result: no route may
// rely on fresh memory being zero.
TEST(HugePageImages, FreshOrReusedMappingsChangeNoRouteResult) {
    const cv::Mat page = test_support::make_text_page(1600, 1200, 3, 4);
    cv::Mat noise(page.size(), page.type());
    cv::randu(noise, 0, 255);
    std::vector<engine::RunSettings> routes;
    for (const engine::Method m :
         {engine::Method::pil, engine::Method::opencv, engine::Method::document}) {
        for (const engine::ColorMode c : {engine::ColorMode::color, engine::ColorMode::bw}) {
            routes.push_back({m, c, 2.0, 3.0});
        }
    }
    std::vector<cv::Mat> plain;
    for (const engine::RunSettings& s : routes) {
        plain.push_back(engine::run_route(page.clone(), s));
    }
    const DefaultAllocatorScope huge_pages;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(count_differences(engine::run_route(page.clone(), routes[i]), plain[i]), 0);
    }
    const engine::ImageMemoryReuse reuse;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(i);
        // The noise's buffers, freed, are what the page's route is given next.
        static_cast<void>(engine::run_route(noise.clone(), routes[i]));
        EXPECT_EQ(count_differences(engine::run_route(page.clone(), routes[i]), plain[i]), 0);
    }
}

}  // namespace
