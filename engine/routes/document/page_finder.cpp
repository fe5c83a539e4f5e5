#include "page_finder.h"

#include "page_edges.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace engine::document {
namespace {

// A sheet's region is the area enclosed by edges of the light after the ink has been
// closed over: text, ruling and grain inside the page never break it up, while the sheet's
// own border (even a faint one against a white table) bounds it.
constexpr int ink_closing = 7;  // wider than any stroke at the reduced scale
// How the gaps in a faint border are closed before the regions are read.
enum class Bridging { none, runs, lines };
// Canny thresholds on the closed, smoothed light, tried in turn until a sheet is found:
// the first keeps desk texture quiet; the later ones find the faint, broken border of a
// white sheet on a white table, where a step of a few grey levels is all there is.
struct EdgeThresholds {
    double low, high;
    double blur;  // sigma of a further smoothing against noise, pixels; 0 none
    Bridging bridging;
};
constexpr std::array<EdgeThresholds, 5> edge_ladder{{{16.0, 32.0, 0.0, Bridging::none},
                                                     {8.0, 16.0, 1.5, Bridging::lines},
                                                     {8.0, 16.0, 1.5, Bridging::runs},
                                                     {5.0, 10.0, 2.0, Bridging::runs},
                                                     {5.0, 10.0, 2.0, Bridging::lines}}};
constexpr double min_page_share = 0.12;  // of the frame: smaller sheets are left alone
constexpr double min_overlap = 0.9;      // region against its fitted quad (intersection
                                         // over union): a sheet is a quadrilateral
constexpr double max_fit_error = 2.0;    // pixels, RMS distance of a side's points to its line
constexpr double min_brighter = 6.0;     // grey levels the sheet stands above its surround
constexpr double max_outside = 0.25;     // of the frame's size a corner may lie beyond it
constexpr int border_margin = 3;         // contour points this near the frame are the frame's
constexpr int min_side_points = 12;
// The region ends where the widened edge begins: its contour runs about this many pixels
// inside the sheet's true border, so each fitted side is moved out by as much.
constexpr float edge_inset = 2.0f;

cv::Mat without_ink(const cv::Mat& light) {
    cv::Mat closed;
    cv::morphologyEx(light, closed, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, {ink_closing, ink_closing}));
    cv::GaussianBlur(closed, closed, {3, 3}, 0);
    return closed;
}

// The edges of the closed light at `thresholds` (their bridging aside).
cv::Mat edges_at(const cv::Mat& smooth, const EdgeThresholds& thresholds) {
    cv::Mat edges;
    if (thresholds.blur > 0.0) {
        cv::Mat smoother;
        cv::GaussianBlur(smooth, smoother, {0, 0}, thresholds.blur);
        cv::Canny(smoother, edges, thresholds.low, thresholds.high, 3, true);
    } else {
        cv::Canny(smooth, edges, thresholds.low, thresholds.high, 3, true);
    }
    return edges;
}

bool same_reading(const EdgeThresholds& a, const EdgeThresholds& b) {
    return a.low == b.low && a.high == b.high && a.blur == b.blur;
}

// 255 where no edge is near once the gaps are bridged: the regions that might be a sheet.
cv::Mat regions_between_edges(const cv::Mat& edges, Bridging bridging) {
    cv::Mat walls = edges.clone();
    if (bridging == Bridging::runs) {
        draw_straight_runs(walls);
    } else if (bridging == Bridging::lines) {
        draw_straight_lines(walls);
    }
    cv::dilate(walls, walls, cv::Mat::ones(3, 3, CV_8U));
    return walls == 0;
}

// The edges of the closed light at each reading of the ladder, each worked out once: rungs
// differing only in bridging share one, and the faintest (every edge of a few grey levels,
// smoothed against the noise) is also the backing a bridged sheet's sides are held to.
class Readings {
  public:
    struct Reading {
        const EdgeThresholds* thresholds;
        cv::Mat edges;
        bool none;  // not one edge pixel
    };

    explicit Readings(const cv::Mat& smooth) : smooth_(smooth) {
        done_.reserve(edge_ladder.size());
    }

    const Reading& at(const EdgeThresholds& thresholds) {
        for (const Reading& r : done_) {
            if (same_reading(*r.thresholds, thresholds)) {
                return r;
            }
        }
        cv::Mat edges = edges_at(smooth_, thresholds);
        const bool none = cv::countNonZero(edges) == 0;
        done_.push_back({&thresholds, std::move(edges), none});
        return done_.back();
    }

    const cv::Mat& faintest() { return at(edge_ladder.back()).edges; }

  private:
    const cv::Mat& smooth_;
    std::vector<Reading> done_;  // reserved for the whole ladder: references stay valid
};

bool near_border(cv::Point p, cv::Size frame) {
    return p.x < border_margin || p.y < border_margin || p.x >= frame.width - border_margin ||
           p.y >= frame.height - border_margin;
}

// The contour's direction at every point, as an angle in [0, 180) degrees.
std::vector<double> tangent_angles(const std::vector<cv::Point>& contour) {
    constexpr int reach = 4;
    const auto n = static_cast<int>(contour.size());
    std::vector<double> angles(contour.size());
    for (int i = 0; i < n; ++i) {
        const cv::Point d = contour[static_cast<std::size_t>((i + reach) % n)] -
                            contour[static_cast<std::size_t>((i - reach + n) % n)];
        double a = std::atan2(d.y, d.x) * 180.0 / std::numbers::pi;
        a = std::fmod(a + 360.0, 180.0);
        angles[static_cast<std::size_t>(i)] = a;
    }
    return angles;
}

double angle_gap(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 180.0 - d);
}

// The two directions most of the contour follows, the second at least 45 degrees from
// the first. Each angle votes for its degree and its two neighbours.
std::pair<double, double> dominant_directions(const std::vector<double>& angles,
                                              const std::vector<bool>& usable) {
    std::array<int, 180> votes{};
    for (std::size_t i = 0; i < angles.size(); ++i) {
        if (usable[i]) {
            const int bin = static_cast<int>(angles[i]) % 180;
            for (int k = -1; k <= 1; ++k) {
                ++votes[static_cast<std::size_t>((bin + k + 180) % 180)];
            }
        }
    }
    const auto first =
        static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
    int second = (first + 90) % 180;
    for (int b = 0; b < 180; ++b) {
        if (angle_gap(b, first) >= 45.0 &&
            votes[static_cast<std::size_t>(b)] > votes[static_cast<std::size_t>(second)]) {
            second = b;
        }
    }
    return {first + 0.5, second + 0.5};
}

struct Line {
    cv::Point2f point, direction;
    double fit_error = 0.0;
    double mean_x = 0.0, mean_y = 0.0;
};

std::optional<Line> fit_side(const std::vector<cv::Point>& points) {
    if (static_cast<int>(points.size()) < min_side_points) {
        return std::nullopt;
    }
    cv::Vec4f l;
    cv::fitLine(points, l, cv::DIST_HUBER, 0, 0.01, 0.01);
    Line line{{l[2], l[3]}, {l[0], l[1]}};
    double squares = 0.0;
    for (const cv::Point& p : points) {
        const double d = (p.x - static_cast<double>(l[2])) * static_cast<double>(l[1]) -
                         (p.y - static_cast<double>(l[3])) * static_cast<double>(l[0]);
        squares += d * d;
        line.mean_x += p.x;
        line.mean_y += p.y;
    }
    const auto n = static_cast<double>(points.size());
    line.fit_error = std::sqrt(squares / n);
    line.mean_x /= n;
    line.mean_y /= n;
    return line;
}

// Moves the line `edge_inset` pixels away from `centre`.
void moved_out(Line& line, cv::Point2d centre) {
    cv::Point2f normal(-line.direction.y, line.direction.x);
    const double side = (line.point.x - centre.x) * static_cast<double>(normal.x) +
                        (line.point.y - centre.y) * static_cast<double>(normal.y);
    if (side < 0) {
        normal = -normal;
    }
    line.point += normal * edge_inset;
}

std::optional<cv::Point2f> intersection(const Line& a, const Line& b) {
    const double cross = a.direction.x * b.direction.y - a.direction.y * b.direction.x;
    if (std::fabs(cross) < 1e-6) {
        return std::nullopt;
    }
    const cv::Point2f d = b.point - a.point;
    const double t = (d.x * b.direction.y - d.y * b.direction.x) / cross;
    return cv::Point2f(static_cast<float>(a.point.x + t * a.direction.x),
                       static_cast<float>(a.point.y + t * a.direction.y));
}

// The frame's edge standing in for a side that lies wholly beyond it: the edge facing the
// way the missing side faces (within 45 degrees), along which the region runs. The sheet
// is then cut where the picture ends; no side is known there to do better.
std::optional<Line> frame_edge_for(cv::Point2d outward, const std::vector<cv::Point>& contour,
                                   cv::Size frame) {
    const float right = static_cast<float>(frame.width) - 0.5f;
    const float bottom = static_cast<float>(frame.height) - 0.5f;
    struct Edge {
        cv::Point2d normal;
        Line line;
        bool (*along)(cv::Point, cv::Size);
    };
    const Edge edges[4] = {
        {{-1, 0}, {{-0.5f, 0}, {0, 1}}, [](cv::Point p, cv::Size) { return p.x < border_margin; }},
        {{1, 0},
         {{right, 0}, {0, 1}},
         [](cv::Point p, cv::Size f) { return p.x >= f.width - border_margin; }},
        {{0, -1}, {{0, -0.5f}, {1, 0}}, [](cv::Point p, cv::Size) { return p.y < border_margin; }},
        {{0, 1},
         {{0, bottom}, {1, 0}},
         [](cv::Point p, cv::Size f) { return p.y >= f.height - border_margin; }},
    };
    const Edge* best = &edges[0];
    for (const Edge& e : edges) {
        if (e.normal.dot(outward) > best->normal.dot(outward)) {
            best = &e;
        }
    }
    if (best->normal.dot(outward) < std::cos(std::numbers::pi / 4)) {
        return std::nullopt;
    }
    Line line = best->line;
    int count = 0;
    for (const cv::Point& p : contour) {
        if (best->along(p, frame)) {
            line.mean_x += p.x;
            line.mean_y += p.y;
            ++count;
        }
    }
    if (count < 2 * min_side_points) {
        return std::nullopt;
    }
    line.mean_x /= count;
    line.mean_y /= count;
    return line;
}

// The four sides: the contour points off the frame's edge, split by direction into two
// families and each family by which side of the region's centre it lies. One side with no
// points off the frame's edge (the sheet runs out of the picture there) is that edge.
std::optional<std::array<Line, 4>> fit_sides(const std::vector<cv::Point>& contour, cv::Size frame,
                                             cv::Point2d centre, bool frame_edge_allowed) {
    constexpr double direction_tolerance = 20.0;
    const std::vector<double> angles = tangent_angles(contour);
    std::vector<bool> usable(contour.size());
    for (std::size_t i = 0; i < contour.size(); ++i) {
        usable[i] = !near_border(contour[i], frame);
    }
    const auto [first, second] = dominant_directions(angles, usable);
    // sides[family][half]
    std::array<std::array<std::vector<cv::Point>, 2>, 2> sides;
    for (std::size_t i = 0; i < contour.size(); ++i) {
        if (!usable[i]) {
            continue;
        }
        const double to_first = angle_gap(angles[i], first);
        const double to_second = angle_gap(angles[i], second);
        if (std::min(to_first, to_second) > direction_tolerance) {
            continue;  // a corner's turn
        }
        const int family = to_first <= to_second ? 0 : 1;
        const double a = (family == 0 ? first : second) * std::numbers::pi / 180.0;
        const double across =
            -(contour[i].x - centre.x) * std::sin(a) + (contour[i].y - centre.y) * std::cos(a);
        sides[static_cast<std::size_t>(family)][across < 0 ? 0 : 1].push_back(contour[i]);
    }
    std::array<Line, 4> lines;
    int frame_edges = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const std::vector<cv::Point>& points = sides[k / 2][k % 2];
        if (points.empty() && frame_edge_allowed && frame_edges == 0) {
            const double a = (k / 2 == 0 ? first : second) * std::numbers::pi / 180.0;
            const double sign = k % 2 == 0 ? -1.0 : 1.0;
            const auto edge =
                frame_edge_for({-sign * std::sin(a), sign * std::cos(a)}, contour, frame);
            if (!edge) {
                return std::nullopt;
            }
            lines[k] = *edge;
            ++frame_edges;
            continue;
        }
        std::optional<Line> l = fit_side(points);
        if (!l || l->fit_error > max_fit_error) {
            return std::nullopt;
        }
        moved_out(*l, centre);
        lines[k] = *l;
    }
    return lines;
}

// Orders the sides as top, bottom, left, right and intersects neighbours.
std::optional<Quad> corners_of(std::array<Line, 4> lines) {
    // The family whose lines run closer to the horizontal holds top and bottom.
    if (std::fabs(lines[0].direction.x) < std::fabs(lines[2].direction.x)) {
        std::swap(lines[0], lines[2]);
        std::swap(lines[1], lines[3]);
    }
    if (lines[0].mean_y > lines[1].mean_y) {
        std::swap(lines[0], lines[1]);
    }
    if (lines[2].mean_x > lines[3].mean_x) {
        std::swap(lines[2], lines[3]);
    }
    const Line &top = lines[0], &bottom = lines[1], &left = lines[2], &right = lines[3];
    const auto tl = intersection(top, left);
    const auto tr = intersection(top, right);
    const auto br = intersection(bottom, right);
    const auto bl = intersection(bottom, left);
    if (!tl || !tr || !br || !bl) {
        return std::nullopt;
    }
    return Quad{*tl, *tr, *br, *bl};
}

std::vector<cv::Point> quad_polygon(const Quad& q) {
    std::vector<cv::Point> poly;
    for (const cv::Point2f& p : q) {
        poly.emplace_back(cvRound(p.x), cvRound(p.y));
    }
    return poly;
}

bool plausible_shape(const Quad& q, cv::Size frame) {
    const std::vector<cv::Point> poly = quad_polygon(q);
    if (!cv::isContourConvex(poly)) {
        return false;
    }
    const double frame_area = static_cast<double>(frame.area());
    if (cv::contourArea(poly) < min_page_share * frame_area) {
        return false;
    }
    const double mx = max_outside * frame.width;
    const double my = max_outside * frame.height;
    return std::all_of(q.begin(), q.end(), [&](const cv::Point2f& p) {
        const double x = p.x, y = p.y;
        return x > -mx && y > -my && x < frame.width + mx && y < frame.height + my;
    });
}

// The region fills its quad, and the quad is brighter than a band of surround.
bool confident(const Quad& q, const cv::Mat& region, const cv::Mat& smooth) {
    cv::Mat inside = cv::Mat::zeros(region.size(), CV_8U);
    cv::fillConvexPoly(inside, quad_polygon(q), 255);
    const double both = cv::countNonZero(inside & region);
    const double either = cv::countNonZero(inside | region);
    if (either == 0 || both / either < min_overlap) {
        return false;
    }
    const int band = std::max(3, (region.cols + region.rows) / 40);
    cv::Mat around;
    cv::dilate(inside, around, cv::Mat::ones(band, band, CV_8U));
    around &= ~inside;
    if (cv::countNonZero(around) < band * band) {
        return false;  // nothing around the sheet to crop away
    }
    return cv::mean(smooth, inside)[0] >= cv::mean(smooth, around)[0] + min_brighter;
}

std::optional<Quad> page_of_region(const cv::Mat& region, const cv::Mat& smooth,
                                   bool frame_edge_allowed) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(region, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    if (contours.empty()) {
        return std::nullopt;
    }
    const auto& contour =
        *std::max_element(contours.begin(), contours.end(),
                          [](const auto& a, const auto& b) { return a.size() < b.size(); });
    const cv::Moments m = cv::moments(region, true);
    if (m.m00 <= 0) {
        return std::nullopt;
    }
    const cv::Point2d centre(m.m10 / m.m00, m.m01 / m.m00);
    const auto lines = fit_sides(contour, region.size(), centre, frame_edge_allowed);
    if (!lines) {
        return std::nullopt;
    }
    const auto quad = corners_of(*lines);
    if (!quad || !plausible_shape(*quad, region.size()) || !confident(*quad, region, smooth)) {
        return std::nullopt;
    }
    return quad;
}

struct Sheets {
    std::optional<Quad> one;
    bool several = false;
};

// The 4-connected regions of a mask, held as the runs of set pixels along its rows: the
// free space between walls is a few large regions of long runs, so joining runs row to row
// is far less work than labelling every pixel.
class Regions {
  public:
    struct Region {
        long area = 0;
        cv::Rect box;
        std::vector<std::size_t> runs;
    };

    explicit Regions(const cv::Mat& mask) : size_(mask.size()) {
        std::size_t previous_row = 0;  // first run of the row above
        for (int y = 0; y < mask.rows; ++y) {
            const std::size_t this_row = runs_.size();
            const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
            for (int x = 0; x < mask.cols;) {
                if (row[x] == 0) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < mask.cols && row[x] != 0) {
                    ++x;
                }
                runs_.push_back({y, start, x});
                parent_.push_back(runs_.size() - 1);
            }
            // Runs of neighbouring rows touch when their columns overlap.
            std::size_t above = previous_row;
            for (std::size_t r = this_row; r < runs_.size(); ++r) {
                while (above < this_row && runs_[above].end <= runs_[r].begin) {
                    ++above;
                }
                for (std::size_t a = above; a < this_row && runs_[a].begin < runs_[r].end; ++a) {
                    join(a, r);
                }
            }
            previous_row = this_row;
        }
        // Numbered in the order their first pixels come in the raster.
        std::vector<std::size_t> region_of(runs_.size());
        for (std::size_t r = 0; r < runs_.size(); ++r) {
            const std::size_t root = find(r);
            if (root == r) {
                region_of[r] = regions_.size();
                regions_.emplace_back();
            }
            Region& region = regions_[region_of[root]];
            const Run& run = runs_[r];
            const cv::Rect box(run.begin, run.y, run.end - run.begin, 1);
            region.box = region.runs.empty() ? box : (region.box | box);
            region.area += run.end - run.begin;
            region.runs.push_back(r);
        }
    }

    const std::vector<Region>& regions() const { return regions_; }

    // 255 on the region's pixels, 0 elsewhere.
    cv::Mat mask_of(const Region& region) const {
        cv::Mat mask = cv::Mat::zeros(size_, CV_8U);
        for (const std::size_t r : region.runs) {
            const Run& run = runs_[r];
            std::uint8_t* row = mask.ptr<std::uint8_t>(run.y);
            std::fill(row + run.begin, row + run.end, std::uint8_t{255});
        }
        return mask;
    }

  private:
    struct Run {
        int y, begin, end;
    };

    std::size_t find(std::size_t r) {
        while (parent_[r] != r) {
            parent_[r] = parent_[parent_[r]];
            r = parent_[r];
        }
        return r;
    }

    // The earlier run stays the root, so that a root is its region's first run.
    void join(std::size_t a, std::size_t b) {
        const std::size_t ra = find(a), rb = find(b);
        if (ra != rb) {
            parent_[std::max(ra, rb)] = std::min(ra, rb);
        }
    }

    cv::Size size_;
    std::vector<Run> runs_;
    std::vector<std::size_t> parent_;
    std::vector<Region> regions_;
};

// The sheets among the regions that the edges at `thresholds` enclose. Found across
// bridged gaps, a sheet's sides must also lie on faint edges that really are there.
Sheets sheets_between_edges(const cv::Mat& smooth, const cv::Mat& edges, Bridging bridging,
                            Readings& readings, const CancelToken* cancel) {
    const Regions free(regions_between_edges(edges, bridging));
    const double min_area = min_page_share * static_cast<double>(smooth.total());
    const bool bridged = bridging != Bridging::none;
    const cv::Rect frame({0, 0}, smooth.size());
    Sheets sheets;
    for (const Regions::Region& region : free.regions()) {
        throw_if_cancelled(cancel);
        if (static_cast<double>(region.area) < min_area || region.box == frame) {
            continue;  // too small, or the desk (or a sheet filling the frame) all round
        }
        // Across bridged gaps a region reaching the frame is more likely desk than a sheet
        // running out of the picture: no side is taken from the frame's edge there.
        std::optional<Quad> quad = page_of_region(free.mask_of(region), smooth, !bridged);
        if (quad && bridged) {
            quad = sides_on_edges(*quad, readings.faintest());
        }
        if (quad && sheets.one) {
            sheets.several = true;
            return sheets;
        }
        if (quad) {
            sheets.one = quad;
        }
    }
    return sheets;
}

}  // namespace

std::optional<Quad> find_page(const cv::Mat& light, const CancelToken* cancel) {
    CV_Assert(light.type() == CV_8UC1);
    const cv::Mat smooth = without_ink(light);
    Readings readings(smooth);
    for (const EdgeThresholds& thresholds : edge_ladder) {
        throw_if_cancelled(cancel);
        const Readings::Reading& reading = readings.at(thresholds);
        if (reading.none) {
            // Nothing to bridge and nothing to bound a region but the frame, which is never
            // taken for a sheet: a straight scan's usual case, settled without the regions.
            continue;
        }
        const Sheets sheets =
            sheets_between_edges(smooth, reading.edges, thresholds.bridging, readings, cancel);
        if (sheets.several) {
            return std::nullopt;  // two sheets: cropping to either would lose the other
        }
        if (sheets.one) {
            return sheets.one;
        }
    }
    return std::nullopt;
}

}  // namespace engine::document
