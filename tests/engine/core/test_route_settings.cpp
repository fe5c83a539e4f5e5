// Which setting changes alter a route's pixels: the preview renders again only for those.
// Each row changes one setting from a base and says whether the result stays the same; the
// claim is checked against the route itself on a small page.

#include "engine/route.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Holds same_route_result to account against real output. Each row derives a changed copy from one
// base, asks the predicate in both orders, then runs the route with both settings on one page and
// counts the differing pixels. A wrong row and a wrong predicate therefore both fail.
struct SettingChange {
    const char* name;
    engine::Method method;
    std::function<void(engine::RunSettings&)> change;
    bool same;
};

// Prints the row's name in failure messages; the stored function has no readable form of its own.
void PrintTo(const SettingChange& c, std::ostream* os) {
    *os << c.name;
}

using engine::Method;

class SameRouteResult : public testing::TestWithParam<SettingChange> {};

TEST_P(SameRouteResult, SaysWhetherTheRoutesPixelsChange) {
    const SettingChange& row = GetParam();
    engine::RunSettings base;
    base.method = row.method;
    // Fixed before the copy is taken, so the two settings differ only by what the row changes.
    base.page = engine::PageGeometry::keep;
    engine::RunSettings changed = base;
    row.change(changed);
    EXPECT_EQ(engine::same_route_result(base, changed), row.same);
    EXPECT_EQ(engine::same_route_result(changed, base), row.same) << "either way round";

    const cv::Mat page = test_support::make_text_page(96, 64, 3, 5);
    const cv::Mat before = engine::run_route(page, base);
    const cv::Mat after = engine::run_route(page, changed);
    const long long differing = test_support::count_differences(before, after);
    if (row.same) {
        EXPECT_EQ(differing, 0);
    } else {
        // A row marked as changing needs a page on which the setting shows, since a single
        // differing pixel is what proves it.
        EXPECT_NE(differing, 0);
    }
}

// The same change can matter to one method and not to another: contrast 3.0 leaves opencv and
// document pixels alone but alters those of pil. A new row must move its setting away from the
// base value, or both runs use equal settings and a row marked false fails.
INSTANTIATE_TEST_SUITE_P(
    Changes, SameRouteResult,
    testing::Values(
        SettingChange{"opencv_contrast", Method::opencv, [](auto& s) { s.contrast = 3.0; }, true},
        SettingChange{"opencv_sharpness", Method::opencv, [](auto& s) { s.sharpness = 5.0; }, true},
        SettingChange{"opencv_page", Method::opencv,
                      [](auto& s) { s.page = engine::PageGeometry::automatic; }, true},
        SettingChange{"opencv_style", Method::opencv,
                      [](auto& s) { s.color_mode = engine::ColorMode::bw; }, false},
        SettingChange{"opencv_to_auto", Method::opencv,
                      [](auto& s) { s.method = Method::auto_select; }, true},
        SettingChange{"auto_contrast", Method::auto_select, [](auto& s) { s.contrast = 0.5; },
                      true},
        SettingChange{"pil_contrast", Method::pil, [](auto& s) { s.contrast = 3.0; }, false},
        SettingChange{"pil_sharpness", Method::pil, [](auto& s) { s.sharpness = 5.0; }, false},
        SettingChange{"pil_page", Method::pil,
                      [](auto& s) { s.page = engine::PageGeometry::automatic; }, true},
        SettingChange{"pil_to_opencv", Method::pil, [](auto& s) { s.method = Method::opencv; },
                      false},
        SettingChange{"document_contrast", Method::document, [](auto& s) { s.contrast = 3.0; },
                      true},
        SettingChange{"document_style", Method::document,
                      [](auto& s) { s.color_mode = engine::ColorMode::bw; }, false}),
    [](const testing::TestParamInfo<SettingChange>& param) {
        // Used as part of the test's name, so row names must be unique and hold only letters,
        // digits and underscores.
        return std::string(param.param.name);
    });

}  // namespace
