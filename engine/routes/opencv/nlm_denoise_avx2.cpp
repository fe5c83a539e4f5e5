// The AVX2 kernel: eight pixels per vector.

#include "nlm_kernels.h"

#include <immintrin.h>

namespace engine::nlm {

namespace {

struct Avx2 {
    static constexpr int lanes = 8;
    using vec = __m256i;
    using mask = __m256i;  // all ones in the lanes chosen

    static mask lane_mask(int begin, int end) {
        const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        return _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(begin), index),
                                   _mm256_cmpgt_epi32(_mm256_set1_epi32(end), index));
    }

    static vec zero() { return _mm256_setzero_si256(); }
    static vec load(const std::int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void store(std::int32_t* p, vec a) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a);
    }
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
    // Lanes k.. of lo, then the first k of hi: byte shifts within the 128-bit halves of
    // (lo, middle) or (middle, hi), middle being lo's upper half and hi's lower half.
    template <int k>
    static vec shift_in(vec lo, vec hi) {
        const __m256i middle = _mm256_permute2x128_si256(lo, hi, 0x21);
        if constexpr (k < 4) {
            return _mm256_alignr_epi8(middle, lo, 4 * k);
        } else if constexpr (k == 4) {
            return middle;
        } else {
            return _mm256_alignr_epi8(hi, middle, 4 * (k - 4));
        }
    }

    template <int C>
    static vec dist(const std::uint8_t* a, const std::uint8_t* b) {
        if constexpr (C == 1) {
            const __m256i va =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
            const __m256i vb =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
            // |a-b| < 2^15 sits in the low half of each lane: madd gives its square.
            const __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(va, vb));
            return _mm256_madd_epi16(d, d);
        } else {
            // Both channels of a pixel are the two 16-bit halves of one lane: madd sums
            // their squares.
            const __m256i va =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
            const __m256i vb =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
            const __m256i d = _mm256_sub_epi16(va, vb);
            return _mm256_madd_epi16(d, d);
        }
    }

    explicit Avx2(const Plane& plane)
        : weights_(plane.weights), limit_(_mm256_set1_epi32(plane.dist_limit)) {}

    bool weigh(vec dist, vec& w) const {
        const __m256i near = _mm256_cmpgt_epi32(limit_, dist);
        if (_mm256_testz_si256(near, near)) {
            return false;
        }
        w = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), weights_,
                                        _mm256_srli_epi32(dist, 6), near, 4);
        return true;
    }

    // Weights are below 2^15, so each lane's low half times a zero-extended value (high half
    // zero) is the exact product.
    template <int C>
    static vec prepare(vec w) {
        return w;
    }

    template <int C>
    static void accumulate(std::int32_t* w_sum, std::int32_t* s0, std::int32_t* s1, vec w, mask m,
                           const std::uint8_t* q) {
        w = _mm256_and_si256(w, m);
        store(w_sum, add(load(w_sum), w));
        if constexpr (C == 1) {
            const __m256i v =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
            store(s0, add(load(s0), _mm256_madd_epi16(v, w)));
        } else {
            const __m256i v =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
            store(s0, add(load(s0), _mm256_madd_epi16(v, w)));
            store(s1, add(load(s1), _mm256_madd_epi16(v, _mm256_slli_epi32(w, 16))));
        }
    }

  private:
    const std::int32_t* weights_;
    __m256i limit_;
};

void run_avx2(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    if (plane.channels == 1) {
        denoise_tile<Avx2, 1>(plane, tile, scratch);
    } else {
        denoise_tile<Avx2, 2>(plane, tile, scratch);
    }
}

}  // namespace

Kernel avx2_kernel() {
    return {run_avx2};
}

}  // namespace engine::nlm
