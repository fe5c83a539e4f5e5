#pragma once
// The legibility benchmark's pages: seeded, rendered with Qt, degraded with OpenCV, each
// with its truth (the text, the printed ink, and where a photograph or a crooked scan puts
// the page).

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace bench {

// How a page reached the picture.
enum class PageKind {
    clean_scan,
    lamp_fall_off,
    hard_shadow,
    faded_grey_paper,
    defocus_noise_jpeg,
    small_jpeg_screenshot,
    yellowed_vignette,
    crooked_scan,
    photo_dark_cloth,
    photo_wood,
    photo_white_table,
    photo_out_of_frame,
    dark_side_corner_shadow,  // the resolution triples' page
};
const char* kind_name(PageKind kind);

struct PagePlan {
    int seed = 0;  // even seeds tune, odd seeds are held out
    PageKind kind = PageKind::clean_scan;
    int width = 1600;  // of the picture
    int triple = -1;   // pages of one triple (the same page at 800, 1600, 3200) share this
};

struct PageTruth {
    std::string text;          // UTF-8, in reading order
    double x_height = 0;       // of the Latin text, in picture pixels
    std::string face;          // font family and ink weight
    double printed_ink = 0;    // share of the page's area that the print covers
    cv::Mat print;             // flat pages: the print itself, 0 ink .. 1 paper, float
    bool flat = true;          // the picture is the page, unmoved
    bool has_corners = false;  // a photographed page: its corners are known
    bool corners_in_frame = false;
    std::array<cv::Point2f, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
    bool has_level = false;                // a scan: the turn that levels its text is known
    double level_degrees = 0;              // counter-clockwise positive, as cv::getRotationMatrix2D
};

struct Page {
    PagePlan plan;
    cv::Mat picture;  // 8-bit grey or B,G,R
    PageTruth truth;
};

// The generated set: 48 seeded pages (every kind on two even and two odd seeds) and six
// triples (three even, three odd). `first_seed` 0 is the set every figure so far was taken
// on; 200 is a second set of the same design on pages of their own; 400 a third, kept for
// held-out pages that no decision has seen.
std::vector<PagePlan> page_plans(int first_seed = 0);

// Renders and degrades one page. Needs a QGuiApplication.
Page make_page(const PagePlan& plan);

// The seven fixed pages the benchmark has always had, by index 0..6.
int classic_page_count();
Page make_classic_page(int index);

}  // namespace bench
