#include "page_edges.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace engine::document {

namespace {

constexpr std::size_t max_lines = 12;
constexpr double same_angle = 3.0 * std::numbers::pi / 180.0;
constexpr double same_offset = 6.0;  // pixels
// A side is backed where an edge pixel lies this near it, and must be over this share of
// its length (the corners' ends left out): a real border, however faint, shows along much
// of it; a line drawn across the desk or the frame's edge shows along little.
constexpr int search_reach = 3;
constexpr double min_backing = 0.35;
constexpr double end_share = 0.06;

// Two readings of one line: nearly the same angle, and near each other within the frame.
bool same_line(const cv::Vec2f& a, const cv::Vec2f& b, double frame_reach) {
    const double angle = std::fabs(a[1] - b[1]);
    return angle < same_angle && std::fabs(a[0] - b[0]) < same_offset + frame_reach * angle;
}

struct Side {
    cv::Point2f point, direction;
};

std::optional<cv::Point2f> crossing(const Side& a, const Side& b) {
    const double cross = a.direction.x * b.direction.y - a.direction.y * b.direction.x;
    if (std::fabs(cross) < 1e-6) {
        return std::nullopt;
    }
    const cv::Point2f d = b.point - a.point;
    const double t = (d.x * b.direction.y - d.y * b.direction.x) / cross;
    return cv::Point2f(static_cast<float>(a.point.x + t * a.direction.x),
                       static_cast<float>(a.point.y + t * a.direction.y));
}

// The edge pixels along the segment from `from` to `to`; `backing` the share of its steps
// with one near.
std::vector<cv::Point> edge_pixels_along(cv::Point2f from, cv::Point2f to, const cv::Mat& edges,
                                         double& backing) {
    const cv::Point2f d = to - from;
    const double length = std::hypot(d.x, d.y);
    const cv::Point2f normal(static_cast<float>(-d.y / length), static_cast<float>(d.x / length));
    const int steps = std::max(1, static_cast<int>(length * (1.0 - 2.0 * end_share)));
    std::vector<cv::Point> pixels;
    int backed = 0;
    for (int i = 0; i < steps; ++i) {
        const double t = end_share + (1.0 - 2.0 * end_share) * (i + 0.5) / steps;
        const cv::Point2f at = from + d * static_cast<float>(t);
        bool found = false;
        for (int k = -search_reach; k <= search_reach; ++k) {
            const cv::Point p(cvRound(at.x + normal.x * static_cast<float>(k)),
                              cvRound(at.y + normal.y * static_cast<float>(k)));
            if (p.x >= 0 && p.y >= 0 && p.x < edges.cols && p.y < edges.rows &&
                edges.at<std::uint8_t>(p) != 0) {
                pixels.push_back(p);
                found = true;
            }
        }
        backed += found ? 1 : 0;
    }
    backing = static_cast<double>(backed) / steps;
    return pixels;
}

}  // namespace

void draw_straight_runs(cv::Mat& edges) {
    const int side = std::min(edges.cols, edges.rows);
    const double gap = side / 10.0;
    std::vector<cv::Vec4i> runs;
    cv::HoughLinesP(edges, runs, 1.0, std::numbers::pi / 180.0, std::max(8, side / 10), side / 6.0,
                    gap);
    for (const cv::Vec4i& r : runs) {
        const cv::Point2d a(r[0], r[1]), b(r[2], r[3]);
        const cv::Point2d d = b - a;
        const double length = std::hypot(d.x, d.y);
        if (length <= 0.0) {
            continue;
        }
        // Carried past both ends by one gap, so that a run stopping short of a corner still
        // meets its neighbour.
        const cv::Point2d out = d * (gap / length);
        cv::line(edges, a - out, b + out, 255, 1);
    }
}

void draw_straight_lines(cv::Mat& edges) {
    std::vector<cv::Vec2f> lines;
    cv::HoughLines(edges, lines, 1.0, std::numbers::pi / 180.0,
                   std::max(8, std::min(edges.cols, edges.rows) / 10));
    std::vector<cv::Vec2f> drawn;
    const double reach = edges.cols + edges.rows;
    for (const cv::Vec2f& l : lines) {
        if (std::any_of(drawn.begin(), drawn.end(),
                        [&](const cv::Vec2f& d) { return same_line(d, l, reach); })) {
            continue;
        }
        drawn.push_back(l);
        const double rho = l[0], theta = l[1];
        const cv::Point2d foot(rho * std::cos(theta), rho * std::sin(theta));
        const cv::Point2d along(-std::sin(theta), std::cos(theta));
        cv::line(edges, foot - reach * along, foot + reach * along, 255, 1);
        if (drawn.size() == max_lines) {
            break;
        }
    }
}

std::optional<Quad> sides_on_edges(const Quad& quad, const cv::Mat& edges) {
    std::array<Side, 4> sides;  // top, right, bottom, left
    for (std::size_t k = 0; k < 4; ++k) {
        double backing = 0.0;
        const std::vector<cv::Point> pixels =
            edge_pixels_along(quad[k], quad[(k + 1) % 4], edges, backing);
        if (backing < min_backing || pixels.size() < 2) {
            return std::nullopt;
        }
        cv::Vec4f l;
        cv::fitLine(pixels, l, cv::DIST_HUBER, 0, 0.01, 0.01);
        sides[k] = {{l[2], l[3]}, {l[0], l[1]}};
    }
    Quad refined;
    for (std::size_t k = 0; k < 4; ++k) {
        // Corner k joins the side before it and the side after it.
        const auto corner = crossing(sides[(k + 3) % 4], sides[k]);
        if (!corner) {
            return std::nullopt;
        }
        refined[k] = *corner;
    }
    return refined;
}

}  // namespace engine::document
