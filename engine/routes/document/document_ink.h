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

// One output row: `bg` the paper, `v` the values, `darkest` the darkest value near each.
void ink_row(const std::uint8_t* bg, const std::uint8_t* v, const std::uint8_t* darkest,
             std::size_t n, const InkEdges& edges, std::uint8_t* out);

}  // namespace engine::document
