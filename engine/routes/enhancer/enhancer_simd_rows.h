#pragma once
// The float row kernels written once over a vector type `V`; enhancer_kernels_avx2.cpp and
// enhancer_kernels_avx512.cpp instantiate them for 8 and 16 lanes. Only for those files:
// everything here has internal linkage, so code built for a wide unit can never be picked
// by the linker for a caller built without it.
//
// `V` provides: lanes, type f, set1, load (float*), store, add, sub, mul, min, max,
// truncate (toward zero, as float), load_bytes (lanes bytes as floats) and store_bytes
// (whole-number floats 0..255 as bytes). Each step below is one IEEE single operation in
// the order of the scalar arithmetic; the files are built without contraction, and no
// fused multiply-add is used.

#include "enhancer_kernels.h"

namespace engine::enhancer {
namespace {

// The grey conversion's pshufb masks for 16 bytes holding 4 pixels of 3 or 4 channels:
// each pixel's (B,G) and (R,G) as two 16-bit pairs, by byte offset (-1 gives a zero byte).
struct GreyPicks {
    std::int8_t bg[16];
    std::int8_t rg[16];
};
inline constexpr GreyPicks grey_picks_3 = {
    {0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1},
    {2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1}};
inline constexpr GreyPicks grey_picks_4 = {
    {0, -1, 1, -1, 4, -1, 5, -1, 8, -1, 9, -1, 12, -1, 13, -1},
    {2, -1, 1, -1, 6, -1, 5, -1, 10, -1, 9, -1, 14, -1, 13, -1}};

// Levels of the vector of bytes at src + x, whose first byte has pivot `d`'s first lane.
template <class V>
typename V::f contrast_vector(const std::uint8_t* src, typename V::f d, typename V::f factor) {
    const typename V::f t = V::add(d, V::mul(factor, V::sub(V::load_bytes(src), d)));
    return V::truncate(V::min(V::max(t, V::set1(0.0f)), V::set1(255.0f)));
}

// One pass over the row: the levels of vector i are made, stored, and with those of
// vectors i - 2 and i - 1 still in registers (shifted across by `S` lanes for the left and
// right neighbours) the smoothing terms of vector i - 1 follow. The last vector's terms and
// the bytes past the last whole vector are left to the portable code.
template <class V, int S>
void simd_take_in(const std::uint8_t* src, int n, const ContrastParams& params, float* level,
                  float* h, float* c) {
    if (n < 2 * V::lanes) {
        portable::take_in(src, n, S, params, level, h, c);
        return;
    }
    const typename V::f factor = V::set1(params.factor);
    const typename V::f k = V::set1(kSide);
    const typename V::f k5 = V::set1(kMiddle);
    // pivot[p]: the pivots of a vector whose first byte is channel p.
    typename V::f pivot[3];
    for (int p = 0; p < 3; ++p) {
        alignas(64) float lanes[V::lanes];
        for (int l = 0; l < V::lanes; ++l)
            lanes[l] = params.level[(p + l) % params.period];
        pivot[p] = V::load(lanes);
    }
    const int advance = V::lanes % params.period;
    int phase = 0;
    const auto next_pivot = [&] {
        const typename V::f d = pivot[phase];
        phase += advance;
        if (phase >= params.period)
            phase -= params.period;
        return d;
    };

    typename V::f here = contrast_vector<V>(src, next_pivot(), factor);
    V::store(level, here);
    typename V::f here_scaled = V::mul(here, k);
    // Left of vector 0 there is nothing; the terms that would use it are border ones,
    // never read.
    typename V::f before_scaled = V::set1(0.0f);
    int x = V::lanes;
    for (; x + V::lanes <= n; x += V::lanes) {
        const typename V::f ahead = contrast_vector<V>(src + x, next_pivot(), factor);
        V::store(level + x, ahead);
        const typename V::f ahead_scaled = V::mul(ahead, k);
        const typename V::f left = V::template before<S>(before_scaled, here_scaled);
        const typename V::f right = V::template after<S>(here_scaled, ahead_scaled);
        V::store(h + x - V::lanes, V::add(V::add(left, here_scaled), right));
        V::store(c + x - V::lanes, V::add(V::add(left, V::mul(here, k5)), right));
        before_scaled = here_scaled;
        here = ahead;
        here_scaled = ahead_scaled;
    }
    // Levels from x on; terms from the last whole vector on, which needed levels past it.
    portable::take_in_from(src, x, x - V::lanes, n, S, params, level, h, c);
}

template <class V>
void simd_take_in_row(const std::uint8_t* src, int n, int stride, const ContrastParams& params,
                      float* level, float* h, float* c) {
    if (stride == 3) {
        simd_take_in<V, 3>(src, n, params, level, h, c);
    } else {
        simd_take_in<V, 1>(src, n, params, level, h, c);
    }
}

template <class V>
void simd_sharpen(const float* h_above, const float* c, const float* h_below, const float* level,
                  int begin, int end, float factor, std::uint8_t* dst) {
    const typename V::f f = V::set1(factor);
    const typename V::f half = V::set1(0.5f);
    const typename V::f zero = V::set1(0.0f);
    const typename V::f top = V::set1(255.0f);
    int x = begin;
    for (; x + V::lanes <= end; x += V::lanes) {
        typename V::f ss = V::add(half, V::load(h_below + x));
        ss = V::add(ss, V::load(c + x));
        ss = V::add(ss, V::load(h_above + x));
        // ss >= 0.5: every term is a product of non-negative numbers.
        const typename V::f smoothed = V::truncate(V::min(ss, top));
        const typename V::f t = V::add(smoothed, V::mul(f, V::sub(V::load(level + x), smoothed)));
        V::store_bytes(dst + x, V::min(V::max(t, zero), top));
    }
    portable::sharpen(h_above, c, h_below, level, x, end, factor, dst);
}

template <class V>
void simd_to_bytes(const float* level, int begin, int end, std::uint8_t* dst) {
    int x = begin;
    for (; x + V::lanes <= end; x += V::lanes)
        V::store_bytes(dst + x, V::load(level + x));
    portable::to_bytes(level, x, end, dst);
}

}  // namespace
}  // namespace engine::enhancer
