#include "document_ink.h"

#include <algorithm>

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
