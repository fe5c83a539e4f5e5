#pragma once
// The line-following smoothing's arithmetic, for the portable and the AVX2 builds of its row
// loop. Everything here has internal linkage: each file compiles its own copy with its own
// instruction set.

#include <algorithm>
#include <cstdint>

namespace engine::document {

namespace {

// Sample v's neighbours: l1 r1 u1 d1 one away across and down, ul ur dl dr the diagonal
// ones, and two away l2 r2 u2 d2 and the diagonal u2l2 u2r2 d2l2 d2r2.
struct Around {
    std::uint8_t l1, r1, u1, d1, ul, ur, dl, dr;
    std::uint8_t l2, r2, u2, d2, u2l2, u2r2, d2l2, d2r2;
};

inline std::uint8_t rise_above(std::uint8_t v, std::uint8_t to) {
    return static_cast<std::uint8_t>(to > v ? to - v : 0);
}

// Whether a line with walls `a` and `b` passes through v: the nearer wall lighter by
// `margin` and by a quarter of the farther's rise. Unsigned bytes and no branch, so that the
// caller's loop vectorises.
inline bool walled(std::uint8_t v, std::uint8_t a, std::uint8_t b, std::uint8_t margin) {
    const std::uint8_t near = rise_above(v, std::min(a, b));
    const std::uint8_t far = rise_above(v, std::max(a, b));
    return near >= std::max(margin, static_cast<std::uint8_t>(far >> 2));
}

inline std::uint8_t smoothed_along_lines(std::uint8_t v, const Around& n, std::uint8_t margin) {
    // Of the lines whose walls are both lighter (the shaded side of a shadow's edge is as dark
    // as the sample, a line's walls are paper), the darkest; at a join some line through it
    // still has paper on both sides. `none` is more than any sum of two samples.
    constexpr std::uint16_t none = 1023;
    const auto sum = [](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint16_t>(a + b);
    };
    const std::uint16_t across = walled(v, n.u2, n.d2, margin) ? sum(n.l1, n.r1) : none;
    const std::uint16_t down = walled(v, n.l2, n.r2, margin) ? sum(n.u1, n.d1) : none;
    const std::uint16_t falling = walled(v, n.u2r2, n.d2l2, margin) ? sum(n.ul, n.dr) : none;
    const std::uint16_t rising = walled(v, n.u2l2, n.d2r2, margin) ? sum(n.ur, n.dl) : none;
    const std::uint16_t along = std::min(std::min(across, down), std::min(falling, rising));
    // Not a line (an edge between light and shade, a blot, paper): the square kernel.
    const auto square = static_cast<std::uint16_t>(
        (4 * v + 2 * (sum(n.l1, n.r1) + sum(n.u1, n.d1)) + sum(n.ul, n.ur) + sum(n.dl, n.dr) + 8) >>
        4);
    const auto line = static_cast<std::uint16_t>((2 * v + along + 2) >> 2);
    return static_cast<std::uint8_t>(along < none ? line : square);
}

// Samples [from, to) of the row, neighbours `C` apart; restricted parameters, so that the
// loop vectorises without run-time alias checks.
template <int C>
void along_lines_inner(const std::uint8_t* __restrict u2, const std::uint8_t* __restrict u1,
                       const std::uint8_t* __restrict mid, const std::uint8_t* __restrict d1,
                       const std::uint8_t* __restrict d2, int from, int to, std::uint8_t margin,
                       std::uint8_t* __restrict out) {
    constexpr int c2 = 2 * C;
    for (int i = from; i < to; ++i) {
        const Around n{mid[i - C], mid[i + C], u1[i],       d1[i],       u1[i - C], u1[i + C],
                       d1[i - C],  d1[i + C],  mid[i - c2], mid[i + c2], u2[i],     d2[i],
                       u2[i - c2], u2[i + c2], d2[i - c2],  d2[i + c2]};
        out[i] = smoothed_along_lines(mid[i], n, margin);
    }
}

}  // namespace

}  // namespace engine::document
