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
// (across, down, and the two diagonals of rows[1..3]) is darkest, where the samples two away
// across that line, in rows[0..4], are both lighter than it by `margin` (and by a quarter of
// the farther one's rise): a stroke up to two
// pixels wide keeps its depth along its own line while the grain is averaged, which a square
// kernel would spread into the paper. Elsewhere (the edge of a shadow, a blot, paper) the
// 3x3 binomial. Rounded to 8 bits; edge columns are repeated beyond the row.
// `vector`: the AVX2 loop where the CPU has it (the same samples either way).
void binomial_along_lines(const std::uint8_t* const* rows, int samples, int channels, int margin,
                          std::uint8_t* out, bool vector = true);

// Samples [from, to) of binomial_along_lines with 1 or 3 channels, each at least two
// columns from the row's ends; call only when cpu_has_avx2().
void along_lines_avx2(const std::uint8_t* const* rows, int channels, int from, int to,
                      std::uint8_t margin, std::uint8_t* out);

}  // namespace engine::document
