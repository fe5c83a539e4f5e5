// The PNG writer's row kernels with AVX2. The filter costs 32 bytes at a time, Paeth's
// predictor in 8-bit lanes; the filtered bytes' magnitudes are summed by SAD against zero.

#include "png_filter_costs.h"

#include <immintrin.h>

namespace engine::codec {

namespace {

// Unsigned x <= y in each byte.
__m256i at_most(__m256i x, __m256i y) {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

// Paeth's predictor for 32 bytes in 8-bit lanes, exactly: pa = |b - c| and pb = |a - c|
// by saturating differences; pc = |(a - c) + (b - c)| is pa + pb where the two
// differences have one sign (saturated at 255, which leaves every comparison as it was,
// pa + pb being above both) and |pa - pb| where they differ.
__m256i paeth_32(__m256i a, __m256i b, __m256i c) {
    const __m256i b_below = _mm256_subs_epu8(c, b), b_above = _mm256_subs_epu8(b, c);
    const __m256i a_below = _mm256_subs_epu8(c, a), a_above = _mm256_subs_epu8(a, c);
    const __m256i pa = _mm256_or_si256(b_below, b_above);
    const __m256i pb = _mm256_or_si256(a_below, a_above);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one_sign =
        _mm256_cmpeq_epi8(_mm256_cmpeq_epi8(b_below, zero), _mm256_cmpeq_epi8(a_below, zero));
    const __m256i apart = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
    const __m256i pc = _mm256_blendv_epi8(apart, _mm256_adds_epu8(pa, pb), one_sign);
    // a when pa <= pb and pa <= pc, else b when pb <= pc, else c.
    const __m256i take_a = _mm256_and_si256(at_most(pa, pb), at_most(pa, pc));
    const __m256i b_or_c = _mm256_blendv_epi8(c, b, at_most(pb, pc));
    return _mm256_blendv_epi8(b_or_c, a, take_a);
}

// Adds the magnitudes of the 32 signed bytes of `v` to the four 64-bit lanes of `sum`.
__m256i add_magnitudes(__m256i sum, __m256i v) {
    return _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_abs_epi8(v), _mm256_setzero_si256()));
}

unsigned total(__m256i sum) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si64(s) + _mm_extract_epi64(s, 1));
}

__m256i load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

FilterCosts filter_costs_avx2(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                              std::size_t bpp) {
    __m256i none = _mm256_setzero_si256(), sub = none, up = none, paeth = none;
    std::size_t i = bpp;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load(cur + i), a = load(cur + i - bpp);
        const __m256i b = load(prev + i), c = load(prev + i - bpp);
        none = add_magnitudes(none, x);
        sub = add_magnitudes(sub, _mm256_sub_epi8(x, a));
        up = add_magnitudes(up, _mm256_sub_epi8(x, b));
        paeth = add_magnitudes(paeth, _mm256_sub_epi8(x, paeth_32(a, b, c)));
    }
    FilterCosts costs{total(none), total(sub), total(up), total(paeth)};
    if (i < n) {
        // The last bytes: the scalar kernel from i, its own start being bpp bytes on.
        const FilterCosts tail =
            filter_costs_scalar(cur + i - bpp, prev + i - bpp, n - i + bpp, bpp);
        costs.none += tail.none;
        costs.sub += tail.sub;
        costs.up += tail.up;
        costs.paeth += tail.paeth;
    }
    return costs;
}

void paeth_filter_avx2(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                       std::size_t bpp, std::uint8_t* out) {
    std::size_t i = bpp;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = load(cur + i), a = load(cur + i - bpp);
        const __m256i b = load(prev + i), c = load(prev + i - bpp);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_sub_epi8(x, paeth_32(a, b, c)));
    }
    for (; i < n; ++i) {
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        out[i] = static_cast<std::uint8_t>(cur[i] - paeth_predict(a, b, c));
    }
}

void rgb_from_bgr_avx2(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* rgb) {
    // Each store's sixteenth byte is the next pixel's first, unswapped: the next store (or
    // the scalar tail) writes it again.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const std::size_t n = pixels * 3;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + i), _mm_shuffle_epi8(v, order));
    }
    rgb_from_bgr_scalar(bgr + i, pixels - i / 3, rgb + i);
}

}  // namespace engine::codec
