#include "document_background.h"

#include "area_reduction.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace engine::document {

namespace {

constexpr int pixels_per_reduced_pixel = 500;  // longer side / this = the factor
constexpr int max_scale = 8;
// The closing's window spans about 3% of the page's longer side, at least 7 reduced
// pixels: it fills body text, headings, stamps and Chinese characters' dense strokes,
// while the light changes little across it.
constexpr int closing_percent = 3;
constexpr int min_closing_size = 7;
constexpr int median_size = 5;
constexpr int weight_one = 256;
constexpr int fill_kept_divisor = 16;
constexpr int min_fill_kept = 4;
constexpr int smoothing_lift = 3;
constexpr int steep_fall = 4;

// Source position of a destination index under the pixel-centre mapping, as 1/256 steps.
void centre_mapping(int full, int small, std::vector<int>& first, std::vector<int>& weight) {
    first.resize(static_cast<std::size_t>(full));
    weight.resize(static_cast<std::size_t>(full));
    for (int i = 0; i < full; ++i) {
        // s = (i + 0.5) * small / full - 0.5, in fixed point with 8 fraction bits.
        const long long num =
            (2LL * i + 1) * small * weight_one - static_cast<long long>(full) * weight_one;
        const long long s =
            num >= 0 ? num / (2LL * full) : -((-num + 2LL * full - 1) / (2LL * full));
        long long s0 = s >= 0 ? s / weight_one : -((-s + weight_one - 1) / weight_one);
        long long w = s - s0 * weight_one;
        if (s0 < 0) {
            s0 = 0;
            w = 0;
        }
        if (s0 >= small - 1) {
            s0 = small - 1;
            w = 0;
        }
        first[static_cast<std::size_t>(i)] = static_cast<int>(s0);
        weight[static_cast<std::size_t>(i)] = static_cast<int>(w);
    }
}

// One row of the reconstruction's raster scan (`forward`) or its reverse: each sample `m`
// offered the least level that the three samples beside it in the row scanned before
// (`other`, with its `other_snap`) and the sample before it in this row pass on; a sample
// passes its level on while it is within its snap. All but the chain along the row is
// worked out ahead in `offered`, since max(k, min(m, a, b)) = min(max(k, min(m, a)),
// max(k, b)): the part that must run in order is a few operations a sample. Rows are
// framed, so index -1 and `cols` are the frame. `given` holds cols + 2 samples.
void scan_row(std::uint8_t* __restrict m, const std::uint8_t* __restrict k,
              const std::uint8_t* __restrict snap, const std::uint8_t* __restrict other,
              const std::uint8_t* __restrict other_snap, int cols, bool forward,
              std::uint8_t* __restrict given, std::uint8_t* __restrict offered) {
    for (int x = -1; x <= cols; ++x) {
        given[x + 1] = other[x] <= other_snap[x] ? other[x] : std::uint8_t{255};
    }
    for (int x = 0; x < cols; ++x) {
        const std::uint8_t beside = std::min({given[x], given[x + 1], given[x + 2]});
        offered[x] = std::max(k[x], std::min(m[x], beside));
    }
    std::uint8_t before = 255;  // the frame passes 255 on, which lowers nothing
    const auto step = [&](int x) {
        const std::uint8_t now = std::min(offered[x], std::max(k[x], before));
        m[x] = now;
        before = now <= snap[x] ? now : std::uint8_t{255};
    };
    if (forward) {
        for (int x = 0; x < cols; ++x) {
            step(x);
        }
    } else {
        for (int x = cols - 1; x >= 0; --x) {
            step(x);
        }
    }
}

// After a row's reverse scan, which samples of it pass on a level that can still lower a
// sample scanned before them (the next in the row, or one of the three below): those start
// the queue (`starts`, 1 or 0). Rows are framed, `stride` apart.
void mark_queue_starts(const std::uint8_t* __restrict m, const std::uint8_t* __restrict k,
                       const std::uint8_t* __restrict snap, std::ptrdiff_t stride, int cols,
                       std::uint8_t* __restrict starts) {
    const std::uint8_t* below = m + stride;
    const std::uint8_t* below_k = k + stride;
    for (int x = 0; x < cols; ++x) {
        const std::uint8_t v = m[x];
        const auto lowers = [v](std::uint8_t level, std::uint8_t floor) {
            return static_cast<unsigned>(v < level) & static_cast<unsigned>(level != floor);
        };
        const unsigned any = lowers(m[x + 1], k[x + 1]) | lowers(below[x - 1], below_k[x - 1]) |
                             lowers(below[x], below_k[x]) | lowers(below[x + 1], below_k[x + 1]);
        starts[x] = static_cast<std::uint8_t>(static_cast<unsigned>(v <= snap[x]) & any);
    }
}

// The closing (the reconstruction's marker), its floor and its snap, each framed by one
// sample of 255, which lowers nothing, so that no neighbour needs a bounds test.
struct FramedSamples {
    cv::Mat marker, floor, snap;

    cv::Rect inside() const { return {1, 1, marker.cols - 2, marker.rows - 2}; }
};

// How far the reconstruction may lower the closing (`floor`): to the reduced page plus a
// margin of a sixteenth of its level (at least a few grey levels), so that the closing's
// small fills of the grain, which a reconstruction over a lit gradient would otherwise undo
// everywhere, stay as they are, and only deep fills come back down. And the level under
// which it takes a sample down to that floor (`snap`): the same margin again, so that paper
// passes its level on across its grain and through gentle gradients, while print, darker
// than the paper beside it by much more, passes nothing on.
void limits_row(const std::uint8_t* __restrict closed, const std::uint8_t* __restrict reduced,
                int cols, std::uint8_t* __restrict floor, std::uint8_t* __restrict snap) {
    for (int x = 0; x < cols; ++x) {
        const int margin = std::max(min_fill_kept, reduced[x] / fill_kept_divisor);
        const int f = std::min<int>(closed[x], reduced[x] + margin);
        floor[x] = static_cast<std::uint8_t>(f);
        snap[x] = static_cast<std::uint8_t>(std::min(255, f + margin));
    }
}

// The closing of the reduced `page` by `window`, and the limits of its reconstruction.
FramedSamples framed_closing(const cv::Mat& page, const cv::Mat& window) {
    const cv::Size framed(page.cols + 2, page.rows + 2);
    FramedSamples samples{cv::Mat(framed, CV_8UC1, cv::Scalar(255)),
                          cv::Mat(framed, CV_8UC1, cv::Scalar(255)),
                          cv::Mat(framed, CV_8UC1, cv::Scalar(255))};
    const cv::Rect inside = samples.inside();
    cv::Mat closed = samples.marker(inside);
    // Outside the page counts as neither paper nor ink (the library's default border for
    // morphology): a replicated border would carry a shadow's edge straight on past the
    // page's rim and let the paper's light bulge into the shadow there.
    cv::morphologyEx(page, closed, cv::MORPH_CLOSE, window);
    cv::Mat floor = samples.floor(inside), snap = samples.snap(inside);
    for (int y = 0; y < page.rows; ++y) {
        limits_row(closed.ptr<std::uint8_t>(y), page.ptr<std::uint8_t>(y), page.cols,
                   floor.ptr<std::uint8_t>(y), snap.ptr<std::uint8_t>(y));
    }
    return samples;
}

// Grey reconstruction by erosion (Vincent's hybrid algorithm, 8-connected), in which only
// paper passes a level on: the marker (at or above its floor) is lowered wherever it is
// connected to lower marker values, and a sample offered a level within its snap comes down
// to it and passes that on, while one offered a level above its snap takes it and passes
// nothing on.
// After the closing (floor: the reduced page plus a margin, snap: a margin more) this gives
// back what the closing filled wrongly: a shadow's thin wedge where its edge meets the frame
// at an acute angle is paper at about the shadow's level, comes down to it sample by sample
// and carries it on to the tip, darkening or not. Print is darker than any paper beside it
// by more than the margins: it is lowered by the paper beside it but passes nothing on. A
// plain reconstruction would carry the lowest paper at one end of a line of text, which the
// reduction joins into one region, along the whole line: over a vignette a darker ghost of
// every line in the background.
void reconstruct_by_erosion(FramedSamples& samples) {
    const auto stride = static_cast<std::ptrdiff_t>(samples.marker.step[0]);
    std::uint8_t* m = samples.marker.ptr<std::uint8_t>(0);
    const std::uint8_t* k = samples.floor.ptr<std::uint8_t>(0);
    const std::uint8_t* sn = samples.snap.ptr<std::uint8_t>(0);
    // Sample q offered `level`: whether that lowers it.
    const auto offer = [&](std::ptrdiff_t q, std::uint8_t level) {
        const std::uint8_t now = std::max(k[q], std::min(m[q], level));
        const bool changed = now < m[q];
        m[q] = now;
        return changed;
    };
    const auto passes = [&](std::ptrdiff_t q) { return m[q] <= sn[q]; };
    const int rows = samples.marker.rows - 2, cols = samples.marker.cols - 2;
    std::vector<std::uint8_t> given(static_cast<std::size_t>(cols + 2));
    std::vector<std::uint8_t> offered(static_cast<std::size_t>(cols));
    const auto scan = [&](int y, std::ptrdiff_t other_row, bool forward) {
        const std::ptrdiff_t first = (y + 1) * stride + 1;
        scan_row(m + first, k + first, sn + first, m + first + other_row, sn + first + other_row,
                 cols, forward, given.data(), offered.data());
    };
    for (int y = 0; y < rows; ++y) {
        scan(y, -stride, true);
    }
    std::deque<std::ptrdiff_t> queue;
    for (int y = rows - 1; y >= 0; --y) {
        scan(y, stride, false);
        // A sample that passes on a level that can still lower a neighbour scanned before it
        // starts the queue.
        const std::ptrdiff_t first = (y + 1) * stride + 1;
        mark_queue_starts(m + first, k + first, sn + first, stride, cols, offered.data());
        for (int x = 0; x < cols; ++x) {
            if (offered[static_cast<std::size_t>(x)] != 0) {
                queue.push_back(first + x);
            }
        }
    }
    const std::array<std::ptrdiff_t, 8> around = {-stride - 1, -stride,    -stride + 1, -1,
                                                  1,           stride - 1, stride,      stride + 1};
    while (!queue.empty()) {
        const std::ptrdiff_t p = queue.front();
        queue.pop_front();
        for (const std::ptrdiff_t d : around) {
            const std::ptrdiff_t q = p + d;
            if (offer(q, m[p]) && passes(q)) {
                queue.push_back(q);
            }
        }
    }
}

// SteepFalls::to_the_dark_side. Gentle changes of the light (a lamp's fall-off, a vignette)
// are left as they are.
void keep_the_dark_side_of_steep_falls(cv::Mat& background) {
    cv::Mat darkest;
    cv::erode(background, darkest, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1,
              cv::BORDER_REPLICATE);
    cv::min(background, darkest + cv::Scalar::all(steep_fall), background);
}

// The page reduced by `scale`, its grain smoothed where it is not reduced at all.
cv::Mat reduced_page(const cv::Mat& image, int scale) {
    cv::Mat small;
    if (scale == 1) {
        // Grain left in would make the closing follow the brightest specks of it.
        cv::GaussianBlur(image, small, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE);
    } else {
        const cv::Size reduced((image.cols + scale - 1) / scale, (image.rows + scale - 1) / scale);
        small = area_reduced(image, reduced);
    }
    return small;
}

int closing_size_for(const cv::Mat& image, int scale) {
    const int longer = std::max(image.cols, image.rows);
    return std::max(min_closing_size, longer * closing_percent / 100 / scale) | 1;
}

// The 5x5 median of one channel, in bands of rows on threads of their own: it is the
// slowest of a channel's steps after the reconstruction, and a channel's steps otherwise
// run on one thread. Each band is given the two rows beyond it on either side, so its rows
// are the whole image's.
cv::Mat median_in_bands(const cv::Mat& plane) {
    constexpr int context = median_size / 2;
    constexpr int median_bands = 4;
    cv::Mat out(plane.size(), plane.type());
    const int bands = std::min(median_bands, std::max(1, plane.rows / (4 * median_size)));
    run_bands(bands, usable_threads(), [&](int band, int /*worker*/) {
        const int first = plane.rows * band / bands;
        const int end = plane.rows * (band + 1) / bands;
        const int top = std::max(0, first - context);
        const int bottom = std::min(plane.rows, end + context);
        cv::Mat median;
        cv::medianBlur(plane.rowRange(top, bottom), median, median_size);
        median.rowRange(first - top, end - top).copyTo(out.rowRange(first, end));
    });
    return out;
}

// One channel's background from its reduced samples.
cv::Mat plane_background(const cv::Mat& page, int closing_size, SteepFalls steep_falls) {
    const cv::Mat window =
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(closing_size, closing_size));
    FramedSamples samples = framed_closing(page, window);
    reconstruct_by_erosion(samples);
    const cv::Mat envelope = samples.marker(samples.inside()).clone();
    samples = FramedSamples{};
    cv::Mat small = median_in_bands(envelope);
    cv::GaussianBlur(small, small, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE);
    // The smoothing must not carry lit paper's light across a shadow's sharp edge: there it
    // would make the shadowed paper beside the edge look darker than its own paper, a dark
    // line along every such edge. So it may lift the envelope by a few levels only.
    cv::min(small, envelope + cv::Scalar::all(smoothing_lift), small);
    if (steep_falls == SteepFalls::to_the_dark_side) {
        keep_the_dark_side_of_steep_falls(small);
    }
    return small;
}

}  // namespace

int background_scale(cv::Size size) {
    return std::clamp(std::max(size.width, size.height) / pixels_per_reduced_pixel, 1, max_scale);
}

std::vector<cv::Mat> estimate_backgrounds(const std::vector<BackgroundOf>& pages) {
    // Each page reduced (an area average, on the engine's threads), then every
    // channel of every page on a thread of its own: the steps after the reduction work on
    // one channel at a time, and the reconstruction cannot be split within one.
    struct Plane {
        cv::Mat samples;
        int closing_size;
        SteepFalls steep_falls;
    };
    std::vector<Plane> planes;
    for (const BackgroundOf& page : pages) {
        std::vector<cv::Mat> channels;
        cv::split(reduced_page(page.image, page.scale), channels);
        for (cv::Mat& channel : channels) {
            planes.push_back(
                {std::move(channel), closing_size_for(page.image, page.scale), page.steep_falls});
        }
    }
    run_bands(static_cast<int>(planes.size()), usable_threads(), [&](int i, int /*worker*/) {
        Plane& plane = planes[static_cast<std::size_t>(i)];
        plane.samples = plane_background(plane.samples, plane.closing_size, plane.steep_falls);
    });
    std::vector<cv::Mat> backgrounds;
    std::size_t next = 0;
    for (const BackgroundOf& page : pages) {
        std::vector<cv::Mat> channels;
        for (int c = 0; c < page.image.channels(); ++c) {
            channels.push_back(std::move(planes[next++].samples));
        }
        cv::Mat background;
        cv::merge(channels, background);
        backgrounds.push_back(std::move(background));
    }
    return backgrounds;
}

cv::Mat estimate_background(const cv::Mat& image, int scale, SteepFalls steep_falls) {
    return std::move(estimate_backgrounds({{image, scale, steep_falls}}).front());
}

BackgroundRows::BackgroundRows(const cv::Mat& small, cv::Size full) {
    // Across: the library's bilinear resize, exact in fixed point for 8-bit images (the
    // same pixels on every machine) and vectorised; down: row by row in row().
    cv::resize(small, wide_, cv::Size(full.width, small.rows), 0, 0, cv::INTER_LINEAR);
    centre_mapping(full.height, small.rows, y0_, wy_);
}

void BackgroundRows::row(int y, std::uint8_t* out) const {
    const int n = wide_.cols * wide_.channels();
    const int y0 = y0_[static_cast<std::size_t>(y)];
    const auto wy = static_cast<std::uint16_t>(wy_[static_cast<std::size_t>(y)]);
    const auto wu = static_cast<std::uint16_t>(weight_one - wy);
    const std::uint8_t* upper = wide_.ptr<std::uint8_t>(y0);
    const std::uint8_t* lower = wide_.ptr<std::uint8_t>(std::min(y0 + 1, wide_.rows - 1));
    for (int i = 0; i < n; ++i) {
        // At most 255 * 256 + 128: 16 bits suffice.
        const auto v = static_cast<std::uint16_t>(upper[i] * wu + lower[i] * wy + weight_one / 2);
        out[i] = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace engine::document
