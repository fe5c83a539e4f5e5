// The AVX-512 (F, BW) kernel: sixteen pixels per vector.

#include "nlm_kernels.h"
#include "platform/avx512_intrinsics.h"

namespace engine::nlm {

namespace {

// How weights are looked up: a gather from the table, or factors (see Plane) from 32, 33 or
// 64 high factors.
enum Lookup { kGather, kFactors32, kFactors33, kFactors64 };

template <Lookup Mode>
struct Avx512 {
    static constexpr int lanes = 16;
    using vec = __m512i;
    using mask = __mmask16;

    static mask lane_mask(int begin, int end) {
        const int lo = begin < 0 ? 0 : (begin > lanes ? lanes : begin);
        const int hi = end < lo ? lo : (end > lanes ? lanes : end);
        return static_cast<mask>(((1u << hi) - 1u) & ~((1u << lo) - 1u));
    }

    static vec zero() { return _mm512_setzero_si512(); }
    static vec load(const std::int32_t* p) { return _mm512_loadu_si512(p); }
    static void store(std::int32_t* p, vec a) { _mm512_storeu_si512(p, a); }
    static vec add(vec a, vec b) { return _mm512_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm512_sub_epi32(a, b); }
    template <int k>
    static vec shift_in(vec lo, vec hi) {
        return _mm512_alignr_epi32(hi, lo, k);
    }

    template <int C>
    static vec dist(const std::uint8_t* a, const std::uint8_t* b) {
        if constexpr (C == 1) {
            // |a-b| as bytes, widened: it sits in the low half of each lane, and madd gives
            // its square.
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            const __m512i d =
                _mm512_cvtepu8_epi32(_mm_sub_epi8(_mm_max_epu8(va, vb), _mm_min_epu8(va, vb)));
            return _mm512_madd_epi16(d, d);
        } else {
            // Both channels of a pixel are the two 16-bit halves of one lane: madd sums
            // their squares.
            const __m512i va =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)));
            const __m512i vb =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
            const __m512i d = _mm512_sub_epi16(va, vb);
            return _mm512_madd_epi16(d, d);
        }
    }

    explicit Avx512(const Plane& plane)
        : weights_(plane.weights), limit_(_mm512_set1_epi32(plane.dist_limit)) {
        if constexpr (Mode != kGather) {
            lo_[0] = _mm512_loadu_ps(plane.factor_lo);
            lo_[1] = _mm512_loadu_ps(plane.factor_lo + 16);
            for (int i = 0; i < 4; ++i) {
                hi_[i] = _mm512_loadu_ps(plane.factor_hi + 16 * i);
            }
            hi_32_ = _mm512_set1_ps(plane.factor_hi[32]);
        }
    }

    // Weights of the lanes with D < dist_limit (0 elsewhere). With factors, k = D >> 6 picks
    // factor_lo by its low five bits and factor_hi by the rest, t = k >> 5, through
    // two-register permutes (bit 4 of the index chooses the register); the rounded product is
    // the weight. Tables up to 1024 entries need factor_hi[0..31] only, up to 1056 entries
    // also factor_hi[32] (a colour plane with strength 10 has 1055), longer ones all 64.
    bool weigh(vec dist, vec& w) const {
        const __mmask16 near = _mm512_cmplt_epi32_mask(dist, limit_);
        if (near == 0) {
            return false;
        }
        const __m512i k = _mm512_srli_epi32(dist, 6);
        if constexpr (Mode == kGather) {
            w = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), near, k, weights_, 4);
        } else {
            const __m512i t = _mm512_srli_epi32(k, 5);
            __m512 hi = _mm512_permutex2var_ps(hi_[0], t, hi_[1]);
            if constexpr (Mode == kFactors33) {
                const __mmask16 last = _mm512_cmpeq_epi32_mask(t, _mm512_set1_epi32(32));
                hi = _mm512_mask_mov_ps(hi, last, hi_32_);
            } else if constexpr (Mode == kFactors64) {
                const __mmask16 upper = _mm512_test_epi32_mask(t, _mm512_set1_epi32(32));
                hi = _mm512_mask_blend_ps(upper, hi, _mm512_permutex2var_ps(hi_[2], t, hi_[3]));
            }
            const __m512 lo = _mm512_permutex2var_ps(lo_[0], k, lo_[1]);
            w = _mm512_maskz_cvt_roundps_epi32(near, _mm512_mul_ps(hi, lo),
                                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        }
        return true;
    }

    static void add_masked(std::int32_t* p, mask m, vec a) {
        const __m512i old = _mm512_loadu_si512(p);
        _mm512_storeu_si512(p, _mm512_mask_add_epi32(old, m, old, a));
    }

    // Weights are below 2^15, so each lane's low half times a zero-extended value (high half
    // zero) is the exact product.
    // The weights, and for two channels also the weights in the high halves (for the second
    // value of each pixel).
    struct Prepared {
        vec low;
        vec high;
    };
    template <int C>
    static Prepared prepare(vec w) {
        return {w, C == 2 ? _mm512_slli_epi32(w, 16) : w};
    }

    template <int C>
    static void accumulate(std::int32_t* w_sum, std::int32_t* s0, std::int32_t* s1,
                           const Prepared& w, mask m, const std::uint8_t* q) {
        add_masked(w_sum, m, w.low);
        if constexpr (C == 1) {
            const __m512i v =
                _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
            add_masked(s0, m, _mm512_madd_epi16(v, w.low));
        } else {
            const __m512i v =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)));
            add_masked(s0, m, _mm512_madd_epi16(v, w.low));
            add_masked(s1, m, _mm512_madd_epi16(v, w.high));
        }
    }

  private:
    const std::int32_t* weights_;
    __m512i limit_;
    __m512 lo_[2] = {};
    __m512 hi_[4] = {};
    __m512 hi_32_ = {};
};

template <int C>
void run_channels(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    if (plane.factor_hi == nullptr) {
        denoise_tile<Avx512<kGather>, C>(plane, tile, scratch);
    } else if (plane.cut <= 32 * kFactorLo) {
        denoise_tile<Avx512<kFactors32>, C>(plane, tile, scratch);
    } else if (plane.cut <= 33 * kFactorLo) {
        denoise_tile<Avx512<kFactors33>, C>(plane, tile, scratch);
    } else {
        denoise_tile<Avx512<kFactors64>, C>(plane, tile, scratch);
    }
}

void run_avx512(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    if (plane.channels == 1) {
        run_channels<1>(plane, tile, scratch);
    } else {
        run_channels<2>(plane, tile, scratch);
    }
}

}  // namespace

Kernel avx512_kernel() {
    return {run_avx512};
}

}  // namespace engine::nlm
