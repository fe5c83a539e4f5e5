// The AVX-512 (F, BW) kernel: sixteen pixels per vector.

#include "engine/nlm_kernels.h"

// GCC 12 reports its own "undefined vector" idiom inside the AVX-512 intrinsics (the
// headers' _mm512_undefined_* values) as uninitialised use: silenced for those headers only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace engine::nlm {

namespace {

struct Avx512 {
    static constexpr int lanes = 16;
    using vec = __m512i;

    static vec zero() { return _mm512_setzero_si512(); }
    static vec load(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    static void store(std::int32_t* p, vec a) { _mm512_storeu_si512(p, a); }
    static vec add(vec a, vec b) { return _mm512_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm512_sub_epi32(a, b); }

    template <int C>
    static vec dist(const std::uint8_t* a, const std::uint8_t* b) {
        if constexpr (C == 1) {
            const __m512i va = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
            const __m512i vb = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
            // |a-b| < 2^15 sits in the low half of each lane: madd gives its square.
            const __m512i d = _mm512_abs_epi32(_mm512_sub_epi32(va, vb));
            return _mm512_madd_epi16(d, d);
        } else {
            // Both channels of a pixel are the two 16-bit halves of one lane: madd sums
            // their squares.
            const __m512i va = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)));
            const __m512i vb = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
            const __m512i d = _mm512_sub_epi16(va, vb);
            return _mm512_madd_epi16(d, d);
        }
    }

    static bool weigh(vec dist, const Plane& plane, vec& w) {
        const __mmask16 near = _mm512_cmplt_epi32_mask(dist, _mm512_set1_epi32(plane.dist_limit));
        if (near == 0) {
            return false;
        }
        w = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), near, _mm512_srli_epi32(dist, 6),
                                        plane.weights, 4);
        return true;
    }

    // Weights are below 2^15, so each lane's low half times a zero-extended value (high half
    // zero) is the exact product.
    template <int C>
    static void accumulate(std::int32_t* w_sum, std::int32_t* s0, std::int32_t* s1, vec w,
                           const std::uint8_t* q) {
        _mm512_storeu_si512(w_sum, _mm512_add_epi32(_mm512_loadu_si512(w_sum), w));
        if constexpr (C == 1) {
            const __m512i v = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
            _mm512_storeu_si512(s0, _mm512_add_epi32(_mm512_loadu_si512(s0), _mm512_madd_epi16(v, w)));
        } else {
            const __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
            _mm512_storeu_si512(s0, _mm512_add_epi32(_mm512_loadu_si512(s0), _mm512_madd_epi16(v, w)));
            _mm512_storeu_si512(s1, _mm512_add_epi32(_mm512_loadu_si512(s1),
                                                     _mm512_madd_epi16(v, _mm512_slli_epi32(w, 16))));
        }
    }
};

void run_avx512(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    if (plane.channels == 1) {
        denoise_tile<Avx512, 1>(plane, tile, scratch);
    } else {
        denoise_tile<Avx512, 2>(plane, tile, scratch);
    }
}

}  // namespace

Kernel avx512_kernel() { return {run_avx512, Avx512::lanes}; }

}  // namespace engine::nlm
