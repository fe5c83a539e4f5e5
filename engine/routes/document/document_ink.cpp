#include "document_ink.h"

#include <algorithm>
#include <cstdlib>

namespace engine::document {

namespace {

// Ink needs a core this far (per cent of the ink's mean depth) below the paper: fainter
// marks, such as a compressed image's ringing, are not print.
constexpr int evidence_percent = 20;

// The ramp's half-width: this share of the ink's depth below the paper, at least a few
// ratio levels, so that a faint stroke is not blurred and a dark one keeps its soft edge.
constexpr int ramp_depth_divisor = 8;
constexpr int min_ramp_half_width = 12;
// The core of a stroke lighter than the page's ink: within this share of its depth from its
// darkest sample.
constexpr int core_keep_percent = 20;

// Where a sample turns to ink, given the darkest ink near it. A stroke as dark as the page's
// ink (or darker) is cut half-way to its own depth, so a solid stem keeps its printed width.
// A lighter core is a stroke thinner than a pixel, or blurred wider than it was printed: its
// pixels are covered by the share `depth / ink_depth`, and a pixel is ink when more than half
// of it is covered, so the cut moves towards the core, keeping at least the core itself (a
// hairline stays joined, one pixel wide, instead of growing to the width of its blur).
int ink_cut(int paper, int darkest, int ink_depth) {
    const int depth = paper - darkest;
    if (ink_depth <= 0 || depth >= ink_depth) {
        return (paper + darkest + 1) / 2;
    }
    const int coverage_cut = paper - (ink_depth + 1) / 2;
    const int keep_core = darkest + depth * core_keep_percent / 100;
    return std::clamp(coverage_cut, keep_core, (paper + darkest + 1) / 2);
}

InkEdge edge_for(int paper, int darkest, int ink_depth, int ink_floor, int grain_floor) {
    InkEdge e;
    if (darkest >= ink_floor) {
        // Nothing nearby is darker than the grain reaches: paper.
        e.low = -1;
        e.high = -1;
        return e;
    }
    const int cut = ink_cut(paper, darkest, ink_depth);
    const int half = std::max(min_ramp_half_width, (paper - darkest) / ramp_depth_divisor);
    const int low = cut - half;
    const int high = std::min(cut + half, grain_floor);
    e.low = static_cast<std::int16_t>(low);
    e.high = static_cast<std::int16_t>(high);
    e.step = high > low ? (255 << 16) / (high - low) : 0;
    return e;
}

}  // namespace

InkEdges ink_edges(const PageTones& tones) {
    InkEdges edges(256 * 256);
    const std::uint16_t* ratios = ratio_table();
    const int ink_depth = tones.paper - tones.solid_ink;
    const int evidence = tones.paper - evidence_percent * ink_depth / 100;
    for (int bg = 0; bg < 256; ++bg) {
        const int floor = tones.grain_floor_at(bg);
        for (int d = 0; d < 256; ++d) {
            const auto i = static_cast<std::size_t>(bg * 256 + d);
            edges[i] =
                edge_for(tones.paper, ratios[i], ink_depth, std::min(floor, evidence), floor);
        }
    }
    return edges;
}

void row_minimum(const std::uint8_t* in, int n, int radius, std::uint8_t* out) {
    // One shifted pass per distance and side: each loop is a plain element-wise minimum
    // that vectorises. Samples beyond the row are simply absent (the edge's own value
    // repeated would not change a minimum).
    std::copy(in, in + n, out);
    for (int k = 1; k <= radius && k < n; ++k) {
        for (int i = k; i < n; ++i) {
            out[i] = std::min(out[i], in[i - k]);
        }
        for (int i = 0; i + k < n; ++i) {
            out[i] = std::min(out[i], in[i + k]);
        }
    }
}

namespace {

// A valley's walls rise above its bottom by a quarter of its depth, and at least a few
// levels so that the paper's grain makes none.
constexpr int valley_depth_divisor = 4;
constexpr int min_valley_margin = 4;
// A valley's core is print from this share of the ink's depth on, where the grain allows.
constexpr int faint_evidence_percent = 8;
// A valley is a stroke of its own when its depth is below this share of the ink beside it.
constexpr int lighter_stroke_num = 2;
constexpr int lighter_stroke_den = 3;

// Unsigned bytes throughout, so that the first pass vectorises: `far - v >= margin` with a
// saturating difference is `v + margin <= far`.
inline std::uint8_t rise(std::uint8_t from, std::uint8_t to) {
    return static_cast<std::uint8_t>(to > from ? to - from : 0);
}

inline bool is_valley(std::uint8_t v, std::uint8_t near_a, std::uint8_t near_b, std::uint8_t far_a,
                      std::uint8_t far_b, std::uint8_t margin) {
    // Joined as integers rather than with &&: no branch, so the pass vectorises.
    return (static_cast<int>(v <= near_a) & static_cast<int>(v <= near_b) &
            static_cast<int>(rise(v, far_a) >= margin) &
            static_cast<int>(rise(v, far_b) >= margin)) != 0;
}

inline std::uint8_t valley_margin(std::uint8_t bg, std::uint8_t v) {
    return std::max<std::uint8_t>(min_valley_margin,
                                  static_cast<std::uint8_t>(rise(v, bg) / valley_depth_divisor));
}

constexpr std::uint8_t valley_down = 1;    // a valley down the column: a line along the row
constexpr std::uint8_t valley_across = 2;  // along the row: a line down the column

// A sample's valley_* bits, given its column neighbours one and two rows away (up, down)
// and its row neighbours one and two samples away (left, right).
inline std::uint8_t valley_bits(std::uint8_t v, std::uint8_t paper, std::uint8_t up1,
                                std::uint8_t dn1, std::uint8_t up2, std::uint8_t dn2,
                                std::uint8_t l1, std::uint8_t r1, std::uint8_t l2,
                                std::uint8_t r2) {
    const std::uint8_t m = valley_margin(paper, v);
    return static_cast<std::uint8_t>((is_valley(v, up1, dn1, up2, dn2, m) ? valley_down : 0) |
                                     (is_valley(v, l1, r1, l2, r2, m) ? valley_across : 0));
}

// The first pass: which samples are valleys, in which direction, as valley_* bits. Local
// restricted pointers: the bits, being bytes, could otherwise alias the rows and keep the
// loop from vectorising.
void mark_valleys(const std::uint8_t* const rows[5], const std::uint8_t* bg, int n,
                  std::uint8_t* bits) {
    const std::uint8_t* __restrict up2 = rows[0];
    const std::uint8_t* __restrict up1 = rows[1];
    const std::uint8_t* __restrict mid = rows[2];
    const std::uint8_t* __restrict dn1 = rows[3];
    const std::uint8_t* __restrict dn2 = rows[4];
    const std::uint8_t* __restrict paper = bg;
    std::uint8_t* __restrict out = bits;
    // The row's two samples at either end, with the row's edge repeated.
    const auto at_edge = [&](int i) {
        const auto x = [n](int k) { return std::clamp(k, 0, n - 1); };
        return valley_bits(mid[i], paper[i], up1[i], dn1[i], up2[i], dn2[i], mid[x(i - 1)],
                           mid[x(i + 1)], mid[x(i - 2)], mid[x(i + 2)]);
    };
    const int edge = std::min(2, n);
    for (int i = 0; i < edge; ++i) {
        out[i] = at_edge(i);
    }
    for (int i = 2; i < n - 2; ++i) {
        out[i] = valley_bits(mid[i], paper[i], up1[i], dn1[i], up2[i], dn2[i], mid[i - 1],
                             mid[i + 1], mid[i - 2], mid[i + 2]);
    }
    for (int i = std::max(edge, n - 2); i < n; ++i) {
        out[i] = at_edge(i);
    }
}

}  // namespace

void keep_valley_cores(const std::uint8_t* const rows[5], const std::uint8_t* bg, int n,
                       const ValleyRules& rules, std::uint8_t* darkest, std::uint8_t* faint) {
    mark_valleys(rows, bg, n, faint);
    const std::uint8_t* row = rows[2];
    for (int i = 0; i < n; ++i) {
        const std::uint8_t bits = faint[i];
        faint[i] = 0;
        if (bits == 0) {
            continue;
        }
        const int v = row[i];
        const auto is_trace = [&](int value) {
            return rules.traces[static_cast<std::size_t>(bg[i] << 8 | value)] != 0;
        };
        // A line goes on along itself, two samples on either side at any slope: a lone dot,
        // or a grain's bump on a stroke's edge, does not.
        const auto darkest_down = [&](int x) {
            x = std::clamp(x, 0, n - 1);
            return std::min({rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x]});
        };
        const auto darkest_across = [&](const std::uint8_t* r) {
            return std::min({r[std::max(i - 2, 0)], r[std::max(i - 1, 0)], r[i],
                             r[std::min(i + 1, n - 1)], r[std::min(i + 2, n - 1)]});
        };
        // Only a stroke clearly lighter than the ink beside it (a hairline at a stem) is read
        // on its own; strokes of one weight keep the shared cut. Cut at half its own depth,
        // a grain's bump on a stroke's edge came out as a black spur (a full stop drawn as a
        // comma on a faded page).
        const bool lighter_stroke =
            (bg[i] - v) * lighter_stroke_den < (bg[i] - darkest[i]) * lighter_stroke_num;
        const bool faint_core = rules.keep_faint && is_trace(v);
        if (!faint_core && !(lighter_stroke && rules.lighter_only_on_lines)) {
            // Neither rule needs to know whether the line goes on.
            if (lighter_stroke) {
                darkest[i] = static_cast<std::uint8_t>(v);
            }
            continue;
        }
        const bool goes_on_down = (bits & valley_down) != 0 && is_trace(darkest_down(i - 2)) &&
                                  is_trace(darkest_down(i + 2));
        const bool goes_on_across = (bits & valley_across) != 0 &&
                                    is_trace(darkest_across(rows[0])) &&
                                    is_trace(darkest_across(rows[4]));
        if (lighter_stroke && (!rules.lighter_only_on_lines || goes_on_down || goes_on_across)) {
            darkest[i] = static_cast<std::uint8_t>(v);
        }
        if (!faint_core) {
            continue;
        }
        const int margin = valley_margin(bg[i], row[i]);
        const int paper_wall = bg[i] - std::max(2 * min_valley_margin, (bg[i] - v) / 2);
        // Its walls are paper, or alike on both sides (where a stem's blur reaches both at a
        // join); ringing has a stroke on one side.
        const auto walled = [&](int a, int b) {
            return std::min(a, b) >= paper_wall || std::abs(a - b) <= margin;
        };
        const bool line_down = goes_on_down && walled(rows[0][i], rows[4][i]);
        const int l2 = row[std::max(i - 2, 0)];
        const int r2 = row[std::min(i + 2, n - 1)];
        const bool line_across = goes_on_across && walled(l2, r2);
        faint[i] = line_down || line_across ? 1 : 0;
    }
}

ValleyRules valley_rules(const PageTones& tones, bool keep_faint, bool lighter_only_on_lines) {
    ValleyRules rules;
    rules.keep_faint = keep_faint;
    rules.lighter_only_on_lines = lighter_only_on_lines;
    rules.traces.assign(256 * 256, 0);
    const std::uint16_t* ratios = ratio_table();
    const int ink_depth = tones.paper - tones.solid_ink;
    const int evidence = tones.paper - faint_evidence_percent * ink_depth / 100;
    for (int bg = 0; bg < 256; ++bg) {
        const int floor = std::min(tones.grain_floor_at(bg), evidence);
        for (int v = 0; v < 256; ++v) {
            const auto i = static_cast<std::size_t>(bg * 256 + v);
            rules.traces[i] = ink_depth > 0 && ratios[i] < floor ? 1 : 0;
        }
    }
    return rules;
}

void ink_row(const std::uint8_t* bg, const std::uint8_t* v, const std::uint8_t* darkest,
             std::size_t n, const InkEdges& edges, std::uint8_t* out) {
    const std::uint16_t* ratios = ratio_table();
    for (std::size_t i = 0; i < n; ++i) {
        const InkEdge& e = edges[static_cast<std::size_t>(bg[i] << 8 | darkest[i])];
        const int r = ratios[bg[i] << 8 | v[i]];
        if (r >= e.high) {
            out[i] = 255;
        } else if (r <= e.low) {
            out[i] = 0;
        } else {
            out[i] = static_cast<std::uint8_t>(((r - e.low) * e.step) >> 16);
        }
    }
}

}  // namespace engine::document
