#pragma once
// Black-and-white ink as printed, for the document route.
//
// A pixel is ink when more than half of it is covered by the print: when it lies nearer the
// ink than the paper. Which ink is meant is read near the pixel, from the darkest sample
// within about a stroke's width: a solid stem is cut at half its full depth, so it keeps its
// printed width, and a faint hairline or a faded stroke at half its own depth, so it stays
// whole. The paper's grain still decides where no ink can begin.

#include "document_tone.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::document {

// For every (background, darkest value nearby) pair, the black-and-white ramp of ratios:
// a ratio at or below `low` is black, at or above `high` white, in between a steep ramp
// that keeps the strokes' anti-aliased edges.
struct InkEdge {
    std::int16_t low = 0;
    std::int16_t high = 0;
    std::int32_t step = 0;  // 255 / (high - low), 16 fraction bits; 0: a hard cut at `low`
};
using InkEdges = std::vector<InkEdge>;  // index background * 256 + darkest value

InkEdges ink_edges(const PageTones& tones);

// The darkest of each sample and its `radius` neighbours along the row (edges repeated).
void row_minimum(const std::uint8_t* in, int n, int radius, std::uint8_t* out);

// How a page's valleys are read (see keep_valley_cores).
struct ValleyRules {
    // Per (background, value), index background * 256 + value: 1 where a sample is clear of
    // the grain and deeper than 8 % of the ink, so that a line can be followed through it.
    std::vector<std::uint8_t> traces;
    // Faint hairline cores (traces fainter than ink has to be elsewhere) are set black.
    bool keep_faint = true;
    // A valley lighter than the ink beside it is read on its own only where it goes on as
    // a line; otherwise wherever it is.
    bool lighter_only_on_lines = true;
};

ValleyRules valley_rules(const PageTones& tones, bool keep_faint, bool lighter_only_on_lines);

// Valley bottoms as cores of their own: a sample no lighter than its two neighbours along
// the row or the column, and clearly darker than the samples two away on both sides (a
// stroke at most three pixels across), that is clearly lighter than a stem nearby and goes
// on as a line, is read against its own depth instead of the stem's, so a hairline that
// meets a stem stays joined, one pixel wide. `rows` are the smoothed rows y-2 .. y+2
// (repeated at the page's edge), `bg` row y's paper; `darkest` is lightened where a core is
// found, and `faint[i]` set where the core is fainter than ink has to be elsewhere but
// still a trace, with paper for walls: a hairline of a light face, kept black.
void keep_valley_cores(const std::uint8_t* const rows[5], const std::uint8_t* bg, int n,
                       const ValleyRules& rules, std::uint8_t* darkest, std::uint8_t* faint);

// One output row: `bg` the paper, `v` the values, `darkest` the darkest value near each.
void ink_row(const std::uint8_t* bg, const std::uint8_t* v, const std::uint8_t* darkest,
             std::size_t n, const InkEdges& edges, std::uint8_t* out);

}  // namespace engine::document
