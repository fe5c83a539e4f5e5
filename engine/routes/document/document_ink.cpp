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

InkEdge edge_for(int paper, int darkest, int ink_floor, int grain_floor) {
    InkEdge e;
    if (darkest >= ink_floor) {
        // Nothing nearby is darker than the grain reaches: paper.
        e.low = -1;
        e.high = -1;
        return e;
    }
    const int cut = (paper + darkest + 1) / 2;  // half-way from this ink to the paper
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
    const int evidence = tones.paper - evidence_percent * (tones.paper - tones.ink_level) / 100;
    for (int bg = 0; bg < 256; ++bg) {
        const int floor = tones.grain_floor_at(bg);
        for (int d = 0; d < 256; ++d) {
            const auto i = static_cast<std::size_t>(bg * 256 + d);
            edges[i] = edge_for(tones.paper, ratios[i], std::min(floor, evidence), floor);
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
