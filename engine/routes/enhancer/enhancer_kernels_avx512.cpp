// The enhancer kernels for AVX-512 (F, BW, VL, DQ): 16 float lanes, 64-byte integer
// vectors. Built with -mavx512*; only called after the CPU check in enhancer_kernels.cpp.

#include "enhancer_kernels.h"
#include "enhancer_simd_rows.h"
#include "platform/avx512_intrinsics.h"

namespace engine::enhancer {
namespace {

struct Avx512 {
    static constexpr int lanes = 16;
    using f = __m512;
    static f set1(float v) { return _mm512_set1_ps(v); }
    static f load(const float* p) { return _mm512_loadu_ps(p); }
    static void store(float* p, f v) { _mm512_storeu_ps(p, v); }
    static f add(f a, f b) { return _mm512_add_ps(a, b); }
    static f sub(f a, f b) { return _mm512_sub_ps(a, b); }
    static f mul(f a, f b) { return _mm512_mul_ps(a, b); }
    static f min(f a, f b) { return _mm512_min_ps(a, b); }
    static f max(f a, f b) { return _mm512_max_ps(a, b); }
    static f truncate(f v) {
        return _mm512_roundscale_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    }
    // Lanes of `cur` moved up by S, the top S lanes of `prev` below them.
    template <int S>
    static f before(f prev, f cur) {
        return _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(cur), _mm512_castps_si512(prev), lanes - S));
    }
    // Lanes of `cur` moved down by S, the bottom S lanes of `next` above them.
    template <int S>
    static f after(f cur, f next) {
        return _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(next), _mm512_castps_si512(cur), S));
    }
    static f load_bytes(const std::uint8_t* p) {
        return _mm512_cvtepi32_ps(
            _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    }
    static void store_bytes(std::uint8_t* p, f v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(v)));
    }
};

std::uint64_t sum_bytes(const std::uint8_t* src, std::size_t n) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i acc = zero;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(src + i);
        acc = _mm512_add_epi64(acc, _mm512_sad_epu8(v, zero));
    }
    return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(acc)) +
           portable::sum_bytes(src + i, n - i);
}

// Byte l of this table belongs to channel l % 3; offset by the phase of a vector.
alignas(64) const std::uint8_t kChannelOf3[96] = {
    0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
    2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
    1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};

// Sums of channels 0..2: each block of `channels` vectors spans 64 whole pixels, so the
// channel of every byte lane is fixed per vector of the block.
void sum_channels(const std::uint8_t* src, std::size_t pixels, int channels, std::uint64_t* sums) {
    const __m512i zero = _mm512_setzero_si512();
    __mmask64 mask[4][3];
    for (int j = 0; j < channels; ++j) {
        const __m512i channel_of = channels == 4 ? _mm512_set1_epi32(0x03020100)
                                                 : _mm512_loadu_si512(kChannelOf3 + (j * 64) % 3);
        for (int c = 0; c < 3; ++c) {
            mask[j][c] = _mm512_cmpeq_epi8_mask(channel_of, _mm512_set1_epi8(static_cast<char>(c)));
        }
    }
    __m512i acc[3] = {zero, zero, zero};
    const std::size_t block_pixels = 64;
    std::size_t p = 0;
    for (; p + block_pixels <= pixels; p += block_pixels) {
        const std::uint8_t* block = src + p * static_cast<std::size_t>(channels);
        for (int j = 0; j < channels; ++j) {
            const __m512i v = _mm512_loadu_si512(block + 64 * j);
            for (int c = 0; c < 3; ++c) {
                acc[c] = _mm512_add_epi64(
                    acc[c], _mm512_sad_epu8(_mm512_maskz_mov_epi8(mask[j][c], v), zero));
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        sums[c] += static_cast<std::uint64_t>(_mm512_reduce_add_epi64(acc[c]));
    portable::sum_channels(src + p * static_cast<std::size_t>(channels), pixels - p, channels,
                           sums);
}

__m512i every_quarter(const std::int8_t (&mask)[16]) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
}

// Grey of 16 pixels: each 128-bit quarter holds 4 pixels; pshufb forms 16-bit pairs (B,G)
// and (R,G) per pixel, pmaddwd weighs them with 7471,19235 and 19595,19235
// (19235 * 2 = 38470).
__m512i grey16(const std::uint8_t* src, int channels) {
    __m512i v = _mm512_loadu_si512(src);
    if (channels == 3) {
        v = _mm512_permutexvar_epi32(
            _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12), v);
    }
    const GreyPicks& picks = channels == 3 ? grey_picks_3 : grey_picks_4;
    const __m512i bg = _mm512_shuffle_epi8(v, every_quarter(picks.bg));
    const __m512i rg = _mm512_shuffle_epi8(v, every_quarter(picks.rg));
    const __m512i wbg = _mm512_set1_epi32((19235 << 16) | 7471);
    const __m512i wrg = _mm512_set1_epi32((19235 << 16) | 19595);
    const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(bg, wbg), _mm512_madd_epi16(rg, wrg));
    return _mm512_srli_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(32768)), 16);
}

std::uint64_t widen_sum(__m512i acc32) {
    const __m512i lo = _mm512_cvtepu32_epi64(_mm512_castsi512_si256(acc32));
    const __m512i hi = _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(acc32, 1));
    return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(_mm512_add_epi64(lo, hi)));
}

std::uint64_t to_grey(const std::uint8_t* src, std::size_t pixels, int channels,
                      std::uint8_t* dst) {
    const auto step = static_cast<std::size_t>(channels);
    __m512i acc = _mm512_setzero_si512();
    std::uint64_t total = 0;
    std::size_t since_flush = 0;
    std::size_t p = 0;
    // Each step loads 64 bytes; the loop stops while a whole load still fits in the row.
    for (; p * step + 64 <= pixels * step; p += 16) {
        const __m512i l = grey16(src + p * step, channels);
        acc = _mm512_add_epi32(acc, l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p), _mm512_cvtepi32_epi8(l));
        if (++since_flush == (1u << 20)) {  // keep the 32-bit lanes far from overflow
            total += widen_sum(acc);
            acc = _mm512_setzero_si512();
            since_flush = 0;
        }
    }
    total += widen_sum(acc);
    return total + portable::to_grey(src + p * step, pixels - p, channels, dst + p);
}

void drop_alpha(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst) {
    const __m512i pick = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m512i pack = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    const __mmask64 first48 = (__mmask64{1} << 48) - 1;
    std::size_t p = 0;
    for (; p + 16 <= pixels; p += 16) {
        __m512i v = _mm512_loadu_si512(src + 4 * p);
        v = _mm512_permutexvar_epi32(pack, _mm512_shuffle_epi8(v, pick));
        _mm512_mask_storeu_epi8(dst + 3 * p, first48, v);
    }
    portable::drop_alpha(src + 4 * p, pixels - p, dst + 3 * p);
}

const Kernels kAvx512 = {sum_bytes,
                         sum_channels,
                         to_grey,
                         drop_alpha,
                         simd_take_in_row<Avx512>,
                         simd_sharpen<Avx512>,
                         simd_to_bytes<Avx512>};

}  // namespace

const Kernels& avx512_kernels() {
    return kAvx512;
}

}  // namespace engine::enhancer
