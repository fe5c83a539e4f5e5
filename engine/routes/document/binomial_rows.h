#pragma once
// Binomial smoothing of rows of 8-bit samples, for the document route: the grain's smoothing
// before ink is decided and the ink's soft outer edge. Rows are flat arrays of samples with
// neighbours `channels` apart, so the loops vectorise; the edge sample is repeated beyond a
// row, and the caller repeats the edge row beyond the image. All sums fit 16 bits (at most
// 256 * 255 before the last rounding), and the arithmetic is exact: the same samples on
// every machine.

#include <cstdint>

namespace engine::document {

// out[i] = the vertical binomial sum (1 2 1, or 1 4 6 4 1 with `reach` 2) of rows[0..2 reach]
// at sample i, unrounded, for i in [from, to).
void binomial_down(const std::uint8_t* const* rows, int reach, int from, int to,
                   std::uint16_t* out);

// out[i] = the horizontal binomial of the vertical sums `v` (a row of `samples`), rounded to
// 8 bits, for i in [from, to); `v` must hold the sums `reach` pixels on either side of it.
void binomial_across(const std::uint16_t* v, int samples, int channels, int reach, int from, int to,
                     std::uint8_t* out);

// out[i] = the binomial (1 2 1) of sample i along whichever of the four lines through it
// (across, down, and the two diagonals of rows[0..2]) is darkest, rounded to 8 bits. A
// stroke a pixel wide keeps its depth along its own line while the grain is averaged: the
// smoothing that hairlines in grain need, which a square kernel would spread into the paper.
void binomial_along_darkest_line(const std::uint8_t* const* rows, int samples, int channels,
                                 std::uint8_t* out);

}  // namespace engine::document
