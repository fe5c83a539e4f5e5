#include "page_warp.h"

#include "area_reduction.h"

#include "engine/parallel_bands.h"
#include "engine/thread_limit.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::document {

namespace {

constexpr int rows_per_stripe = 64;
constexpr int reduced_rows_per_stripe = 16;
// A block's sum is held in 16 bits: factor * factor * 255 must fit.
constexpr int max_box_factor = 16;
constexpr int paper_samples_per_side = 160;
// The sheet's found border is within a few pixels of the true one, and the photo blurs
// desk into paper over a pixel or two more; the rectangle keeps clear of it by this share
// of each side, and by at least so many source pixels (on a small photo the share is under
// two), so no thread of desk is left along an edge: black and white would draw it as a
// dashed line. Page margins are far wider.
constexpr double edge_trim = 0.005;
constexpr double min_trim_source_pixels = 3.0;
// The focal lengths, in frame widths, that a camera may plausibly have.
constexpr double min_focal = 0.3;
constexpr double max_focal = 3.0;

double distance(cv::Point2f a, cv::Point2f b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

cv::Matx33d as_3x3(const cv::Mat& m) {
    cv::Matx33d out = cv::Matx33d::eye();
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < 3; ++c) {
            out(r, c) = m.at<double>(r, c);
        }
    }
    return out;
}

// The sheet's width over its height, from the corners as a pinhole camera centred on the
// frame sees them (the whiteboard method of Zhang and He): the focal length follows from
// the two vanishing points, and the sides are measured back in the plane. Seen square on
// (no vanishing point), or when the corners allow no real focal length, the mean lengths
// of opposite sides stand in.
double page_aspect(const std::array<cv::Point2f, 4>& q, cv::Size source) {
    const cv::Vec3d centre((source.width - 1) / 2.0, (source.height - 1) / 2.0, 0.0);
    const auto at = [&](std::size_t i) { return cv::Vec3d(q[i].x, q[i].y, 1.0) - centre; };
    const cv::Vec3d m1 = at(0), m2 = at(1), m3 = at(3), m4 = at(2);  // TL, TR, BL, BR
    const double k2 = m1.cross(m4).dot(m3) / m2.cross(m4).dot(m3);
    const double k3 = m1.cross(m4).dot(m2) / m3.cross(m4).dot(m2);
    const cv::Vec3d n2 = k2 * m2 - m1;  // along the top side, in the plane
    const cv::Vec3d n3 = k3 * m3 - m1;  // along the left side
    const double plain = (distance(q[0], q[1]) + distance(q[3], q[2])) /
                         (distance(q[0], q[3]) + distance(q[1], q[2]));
    const double zz = n2[2] * n3[2];
    if (!std::isfinite(k2) || !std::isfinite(k3) || std::fabs(zz) < 1e-9) {
        return plain;
    }
    const double f2 = -(n2[0] * n3[0] + n2[1] * n3[1]) / zz;
    // A camera's focal length is within a few frame widths (wide angle to a short
    // telephoto); beyond that the corners are no rectangle's (a side cut by the frame's
    // edge) and the plain estimate is the safer one.
    const double longer = std::max(source.width, source.height);
    if (!(f2 > 0.0) || f2 < min_focal * min_focal * longer * longer ||
        f2 > max_focal * max_focal * longer * longer) {
        return plain;
    }
    const double width2 = (n2[0] * n2[0] + n2[1] * n2[1]) / f2 + n2[2] * n2[2];
    const double height2 = (n3[0] * n3[0] + n3[1] * n3[1]) / f2 + n3[2] * n3[2];
    const double aspect = std::sqrt(width2 / height2);
    // A focal length from nearly parallel sides is ill-conditioned: trust it only near
    // the plain estimate.
    return std::isfinite(aspect) && aspect > 0.5 * plain && aspect < 2.0 * plain ? aspect : plain;
}

// A block's mean for each possible sum, rounded as cv::resize with INTER_AREA rounds it:
// the sum times the area's reciprocal in float, to nearest with ties to even; but halving
// one, three or four channels it rounds halves up.
std::vector<std::uint8_t> block_means(int factor, int channels) {
    const int area = factor * factor;
    const float scale = 1.0f / static_cast<float>(area);
    const bool halves_up = factor == 2 && (channels == 1 || channels == 3 || channels == 4);
    std::vector<std::uint8_t> mean(static_cast<std::size_t>(area * 255 + 1));
    for (std::size_t sum = 0; sum < mean.size(); ++sum) {
        mean[sum] = halves_up ? static_cast<std::uint8_t>((sum + 2) >> 2)
                              : cv::saturate_cast<std::uint8_t>(static_cast<float>(sum) * scale);
    }
    return mean;
}

// One reduced row: each block's sum, taken where the block starts, through `mean`.
template <int Channels>
void store_means(const std::uint16_t* sums, std::size_t block, int width, const std::uint8_t* mean,
                 std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const std::uint16_t* at = sums + static_cast<std::size_t>(x) * block;
        for (int c = 0; c < Channels; ++c) {
            out[c] = mean[at[c]];
        }
        out += Channels;
    }
}

}  // namespace

PagePlan page_plan(const PageGeometryFound& found, cv::Size source) {
    PagePlan plan{source, cv::Matx33d::eye()};
    if (found.page_found) {
        const auto& q = found.corners;
        const double aspect = page_aspect(q, source);
        // The longer of the photographed sides sets the scale: nothing is resampled below
        // the resolution it was photographed at.
        const double w0 = std::max(distance(q[0], q[1]), distance(q[3], q[2]));
        const double h0 = std::max(distance(q[0], q[3]), distance(q[1], q[2]));
        const double w = std::max(w0, h0 * aspect);
        const double h = w / aspect;
        plan.size = cv::Size(std::max(1, static_cast<int>(std::lround(w))),
                             std::max(1, static_cast<int>(std::lround(h))));
        // Result pixels per source pixel across each pair of sides, where the photo
        // shows the page smallest.
        const double across_x =
            plan.size.width / std::max(1.0, std::min(distance(q[0], q[1]), distance(q[3], q[2])));
        const double across_y =
            plan.size.height / std::max(1.0, std::min(distance(q[0], q[3]), distance(q[1], q[2])));
        const auto tx = static_cast<float>(
            std::max(edge_trim * plan.size.width, min_trim_source_pixels * across_x));
        const auto ty = static_cast<float>(
            std::max(edge_trim * plan.size.height, min_trim_source_pixels * across_y));
        const float right = static_cast<float>(plan.size.width - 1) + tx;
        const float bottom = static_cast<float>(plan.size.height - 1) + ty;
        const cv::Point2f to[4] = {{-tx, -ty}, {right, -ty}, {right, bottom}, {-tx, bottom}};
        plan.source_to_result = as_3x3(cv::getPerspectiveTransform(q.data(), to));
    }
    if (found.level_degrees != 0.0) {
        const cv::Point2f centre(static_cast<float>(plan.size.width - 1) / 2.0f,
                                 static_cast<float>(plan.size.height - 1) / 2.0f);
        const cv::Matx33d turn = as_3x3(cv::getRotationMatrix2D(centre, found.level_degrees, 1.0));
        plan.source_to_result = turn * plan.source_to_result;
        plan.desk_beyond = found.page_found;
        plan.result_to_rectangle = turn.inv();
    }
    return plan;
}

namespace {

// The columns [first, end) of result row `y` whose pixels lie on the page's rectangle
// (within half a pixel of its border pixels' centres) once the levelling is undone.
std::pair<int, int> on_rectangle(const PagePlan& plan, int y) {
    const cv::Matx33d& m = plan.result_to_rectangle;
    double low = -0.5, high = plan.size.width - 0.5;  // the columns' centres x allowed
    const double bounds[2][2] = {{-0.5, plan.size.width - 0.5}, {-0.5, plan.size.height - 0.5}};
    for (int axis = 0; axis < 2; ++axis) {
        // The rectangle's coordinate along `axis` is slope * x + at along the row.
        const double slope = m(axis, 0);
        const double at = m(axis, 1) * y + m(axis, 2);
        const double from = bounds[axis][0], to = bounds[axis][1];
        if (std::fabs(slope) < 1e-12) {
            if (at < from || at > to) {
                return {0, 0};
            }
            continue;
        }
        const double a = (from - at) / slope, b = (to - at) / slope;
        low = std::max(low, std::min(a, b));
        high = std::min(high, std::max(a, b));
    }
    const int first = std::clamp(static_cast<int>(std::ceil(low)), 0, plan.size.width);
    const int end = std::clamp(static_cast<int>(std::floor(high)) + 1, first, plan.size.width);
    return {first, end};
}

}  // namespace

cv::Scalar paper_colour(const cv::Mat& image, const PagePlan& plan) {
    const cv::Matx33d back = plan.source_to_result.inv();
    const int channels = image.channels();
    std::vector<std::vector<std::uint8_t>> values(static_cast<std::size_t>(channels));
    for (int j = 0; j < paper_samples_per_side; ++j) {
        for (int i = 0; i < paper_samples_per_side; ++i) {
            const cv::Vec3d r((i + 0.5) * plan.size.width / paper_samples_per_side,
                              (j + 0.5) * plan.size.height / paper_samples_per_side, 1.0);
            if (plan.desk_beyond) {
                const cv::Vec3d u = plan.result_to_rectangle * r;
                if (u[0] < -0.5 || u[1] < -0.5 || u[0] > plan.size.width - 0.5 ||
                    u[1] > plan.size.height - 0.5) {
                    continue;  // desk turned in at a corner
                }
            }
            const cv::Vec3d s = back * r;
            const int x = static_cast<int>(std::lround(s[0] / s[2]));
            const int y = static_cast<int>(std::lround(s[1] / s[2]));
            if (x < 0 || y < 0 || x >= image.cols || y >= image.rows) {
                continue;
            }
            const std::uint8_t* p = image.ptr<std::uint8_t>(y) + x * channels;
            for (int c = 0; c < channels; ++c) {
                values[static_cast<std::size_t>(c)].push_back(p[c]);
            }
        }
    }
    cv::Scalar paper = cv::Scalar::all(255);
    for (int c = 0; c < channels; ++c) {
        auto& v = values[static_cast<std::size_t>(c)];
        if (!v.empty()) {
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2),
                             v.end());
            paper[c] = v[v.size() / 2];
        }
    }
    if (channels == 4) {
        paper[3] = 255;
    }
    return paper;
}

cv::Mat box_reduced(const cv::Mat& image, int factor) {
    CV_Assert(factor >= 1);
    if (factor == 1) {
        return image;
    }
    const cv::Size size(std::max(1, image.cols / factor), std::max(1, image.rows / factor));
    if (image.depth() != CV_8U || image.cols % factor != 0 || image.rows % factor != 0 ||
        factor > max_box_factor) {
        return area_reduced(image, size);
    }
    const int cn = image.channels();
    const auto samples = static_cast<std::size_t>(image.cols * cn);
    const auto step = static_cast<std::size_t>(cn);
    const std::vector<std::uint8_t> mean = block_means(factor, cn);
    cv::Mat small(size, image.type());
    const int stripes = (size.height + reduced_rows_per_stripe - 1) / reduced_rows_per_stripe;
    run_bands(stripes, usable_threads(), [&](int stripe, int) {
        std::vector<std::uint16_t> columns(samples);
        std::vector<std::uint16_t> blocks(samples);
        const int first = stripe * reduced_rows_per_stripe;
        const int end = std::min(size.height, first + reduced_rows_per_stripe);
        for (int y = first; y < end; ++y) {
            // The column sums of the block's rows, then blocks[i]: the sum of `factor`
            // column sums from sample i on, a pixel apart (wanted only where a block
            // starts; summing them all keeps the loops plain enough to vectorise). The
            // first two rows, and the first two columns, are summed in one pass.
            std::uint16_t* sums = columns.data();
            const std::uint8_t* r0 = image.ptr<std::uint8_t>(y * factor);
            const std::uint8_t* r1 = image.ptr<std::uint8_t>(y * factor + 1);
            for (std::size_t i = 0; i < samples; ++i) {
                sums[i] = static_cast<std::uint16_t>(r0[i] + r1[i]);
            }
            int row = 2;
            for (; row + 1 < factor; row += 2) {
                const std::uint8_t* a = image.ptr<std::uint8_t>(y * factor + row);
                const std::uint8_t* b = image.ptr<std::uint8_t>(y * factor + row + 1);
                for (std::size_t i = 0; i < samples; ++i) {
                    sums[i] = static_cast<std::uint16_t>(sums[i] + a[i] + b[i]);
                }
            }
            if (row < factor) {
                const std::uint8_t* a = image.ptr<std::uint8_t>(y * factor + row);
                for (std::size_t i = 0; i < samples; ++i) {
                    sums[i] = static_cast<std::uint16_t>(sums[i] + a[i]);
                }
            }
            std::uint16_t* wide = blocks.data();
            for (std::size_t i = 0; i + step < samples; ++i) {
                wide[i] = static_cast<std::uint16_t>(sums[i] + sums[i + step]);
            }
            for (int k = 2; k < factor; ++k) {
                const std::size_t reach = static_cast<std::size_t>(k) * step;
                for (std::size_t i = 0; i + reach < samples; ++i) {
                    wide[i] = static_cast<std::uint16_t>(wide[i] + sums[i + reach]);
                }
            }
            std::uint8_t* out = small.ptr<std::uint8_t>(y);
            const std::size_t block = static_cast<std::size_t>(factor) * step;
            switch (cn) {
                case 1:
                    store_means<1>(wide, block, size.width, mean.data(), out);
                    break;
                case 3:
                    store_means<3>(wide, block, size.width, mean.data(), out);
                    break;
                case 4:
                    store_means<4>(wide, block, size.width, mean.data(), out);
                    break;
                default:
                    for (int x = 0; x < size.width; ++x) {
                        for (std::size_t c = 0; c < step; ++c) {
                            out[static_cast<std::size_t>(x) * step + c] =
                                mean[wide[static_cast<std::size_t>(x) * block + c]];
                        }
                    }
            }
        }
    });
    return small;
}

cv::Mat warp_page(const cv::Mat& image, const PagePlan& plan, const cv::Scalar& paper,
                  const CancelToken* cancel) {
    cv::Mat result(plan.size, image.type());
    const int stripes = (plan.size.height + rows_per_stripe - 1) / rows_per_stripe;
    run_bands(stripes, usable_threads(), [&](int stripe, int) {
        throw_if_cancelled(cancel);
        const int first = stripe * rows_per_stripe;
        const int end = std::min(plan.size.height, first + rows_per_stripe);
        const cv::Matx33d shift(1, 0, 0, 0, 1, -first, 0, 0, 1);
        cv::Mat rows = result.rowRange(first, end);
        cv::warpPerspective(image, rows, cv::Mat(shift * plan.source_to_result), rows.size(),
                            cv::INTER_LINEAR, cv::BORDER_CONSTANT, paper);
        if (plan.desk_beyond) {
            for (int y = first; y < end; ++y) {
                const auto [from, to] = on_rectangle(plan, y);
                cv::Mat row = result.row(y);
                row.colRange(0, from).setTo(paper);
                row.colRange(to, plan.size.width).setTo(paper);
            }
        }
    });
    throw_if_cancelled(cancel);
    return result;
}

}  // namespace engine::document
