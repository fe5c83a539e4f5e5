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

#include "engine/enhancer_kernels.h"

namespace engine::enhancer {
namespace {

template <class V>
void simd_contrast(const std::uint8_t* src, int begin, int end, const ContrastParams& params,
                   float* level, float* scaled) {
    const typename V::f factor = V::set1(params.factor);
    const typename V::f k = V::set1(kSide);
    const typename V::f zero = V::set1(0.0f);
    const typename V::f top = V::set1(255.0f);
    // pivot[p]: the pivots of lanes whose first lane is channel p.
    typename V::f pivot[3];
    for (int p = 0; p < 3; ++p) {
        alignas(64) float lanes[V::lanes];
        for (int l = 0; l < V::lanes; ++l)
            lanes[l] = params.level[(p + l) % params.period];
        pivot[p] = V::load(lanes);
    }
    const int advance = V::lanes % params.period;
    int phase = begin % params.period;
    int x = begin;
    for (; x + V::lanes <= end; x += V::lanes) {
        const typename V::f d = pivot[phase];
        const typename V::f v = V::load_bytes(src + x);
        typename V::f t = V::add(d, V::mul(factor, V::sub(v, d)));
        t = V::truncate(V::min(V::max(t, zero), top));
        V::store(level + x, t);
        V::store(scaled + x, V::mul(t, k));
        phase += advance;
        if (phase >= params.period)
            phase -= params.period;
    }
    portable::contrast(src, x, end, params, level, scaled);
}

template <class V>
void simd_smooth_terms(const float* level, const float* scaled, int begin, int end, int stride,
                       float* h, float* c) {
    const typename V::f k5 = V::set1(kMiddle);
    int x = begin;
    for (; x + V::lanes <= end; x += V::lanes) {
        const typename V::f left = V::load(scaled + x - stride);
        const typename V::f right = V::load(scaled + x + stride);
        V::store(h + x, V::add(V::add(left, V::load(scaled + x)), right));
        V::store(c + x, V::add(V::add(left, V::mul(V::load(level + x), k5)), right));
    }
    portable::smooth_terms(level, scaled, x, end, stride, h, c);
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
