// The enhancer kernels for AVX2: 8 float lanes, 32-byte integer vectors. Built with -mavx2;
// only called after the CPU check in enhancer_kernels.cpp.

#include "enhancer_kernels.h"
#include "enhancer_simd_rows.h"

#include <immintrin.h>

namespace engine::enhancer {
namespace {

// Supplies the row kernels of the enhancer in 256-bit form, handed to the route as one table of
// function pointers. The struct below wraps the float operations that the shared row templates
// need for contrast, smoothing and sharpening, while the byte sums, grey conversion and alpha
// removal are written out by hand. Each handwritten kernel runs whole vector blocks first and
// passes the remaining pixels, with its pointers moved on, to the portable version. They keep no
// state between calls.
struct Avx2 {
    static constexpr int lanes = 8;
    using f = __m256;
    static f set1(float v) { return _mm256_set1_ps(v); }
    static f load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, f v) { _mm256_storeu_ps(p, v); }
    static f add(f a, f b) { return _mm256_add_ps(a, b); }
    static f sub(f a, f b) { return _mm256_sub_ps(a, b); }
    // Multiply and add stay two separately rounded steps. A fused multiply-add rounds once, which
    // could change a last bit and so break the rule that every set gives the same bytes.
    static f mul(f a, f b) { return _mm256_mul_ps(a, b); }
    static f min(f a, f b) { return _mm256_min_ps(a, b); }
    static f max(f a, f b) { return _mm256_max_ps(a, b); }
    static f truncate(f v) { return _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    // Lanes of `cur` moved up by S, the top S lanes of `prev` below them.
    template <int S>
    static f before(f prev, f cur) {
        // The byte shift below works within each 128-bit half, so the lanes that cross the middle
        // must first be brought alongside. With S = 3 the result is prev5, prev6, prev7, cur0,
        // then cur1 to cur4.
        const __m256 mid = _mm256_permute2f128_ps(prev, cur, 0x21);  // prev high, cur low
        return _mm256_castsi256_ps(
            _mm256_alignr_epi8(_mm256_castps_si256(cur), _mm256_castps_si256(mid), (4 - S) * 4));
    }
    // Lanes of `cur` moved down by S, the bottom S lanes of `next` above them.
    template <int S>
    static f after(f cur, f next) {
        // Same bridging in the other direction: with S = 3 the result is cur3 to cur6, then cur7,
        // next0, next1, next2.
        const __m256 mid = _mm256_permute2f128_ps(cur, next, 0x21);  // cur high, next low
        return _mm256_castsi256_ps(
            _mm256_alignr_epi8(_mm256_castps_si256(mid), _mm256_castps_si256(cur), S * 4));
    }
    static f load_bytes(const std::uint8_t* p) {
        return _mm256_cvtepi32_ps(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    // The fraction is cut off, not rounded, so 254.9 is stored as 254. Exactly 8 bytes are
    // written, leaving those after them untouched.
    static void store_bytes(std::uint8_t* p, f v) {
        const __m256i i = _mm256_cvttps_epi32(v);
        const __m128i w =
            _mm_packus_epi32(_mm256_castsi256_si128(i), _mm256_extracti128_si256(i, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
    }
};

std::uint64_t horizontal_sum(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(s, 1));
}

std::uint64_t sum_bytes(const std::uint8_t* src, std::size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        // Against zero, the sum of absolute differences is the plain sum of 8 bytes per 64-bit
        // lane, at most 2040 a step, so the lanes need no flushing.
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(v, zero));
    }
    return horizontal_sum(acc) + portable::sum_bytes(src + i, n - i);
}

// Byte l of this table belongs to channel l % 3; offset by the phase of a vector.
alignas(64) const std::uint8_t kChannelOf3[96] = {
    0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
    2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
    1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};

// Sums of channels 0..2: each block of `channels` vectors spans 32 whole pixels, so the
// channel of every byte lane is fixed per vector of the block.
void sum_channels(const std::uint8_t* src, std::size_t pixels, int channels, std::uint64_t* sums) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i mask[4][3];
    for (int j = 0; j < channels; ++j) {
        // With alpha, the bytes of a pixel are numbered 0 to 3 and number 3 matches no mask, which
        // leaves alpha out. With three channels, the second vector starts at byte 32 of the block,
        // channel 32 % 3 = 2, and the third at byte 64, channel 1.
        const __m256i channel_of =
            channels == 4
                ? _mm256_set1_epi32(0x03020100)
                : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kChannelOf3 + (j * 32) % 3));
        for (int c = 0; c < 3; ++c)
            mask[j][c] = _mm256_cmpeq_epi8(channel_of, _mm256_set1_epi8(static_cast<char>(c)));
    }
    __m256i acc[3] = {zero, zero, zero};
    const std::size_t block_pixels = 32;
    std::size_t p = 0;
    for (; p + block_pixels <= pixels; p += block_pixels) {
        const std::uint8_t* block = src + p * static_cast<std::size_t>(channels);
        for (int j = 0; j < channels; ++j) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * j));
            for (int c = 0; c < 3; ++c) {
                acc[c] = _mm256_add_epi64(acc[c],
                                          _mm256_sad_epu8(_mm256_and_si256(v, mask[j][c]), zero));
            }
        }
    }
    // Adds to what the caller already holds, so a band can gather its rows in one array.
    for (int c = 0; c < 3; ++c)
        sums[c] += horizontal_sum(acc[c]);
    portable::sum_channels(src + p * static_cast<std::size_t>(channels), pixels - p, channels,
                           sums);
}

__m256i both_halves(const std::int8_t (&mask)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mask)));
}

// Grey of 8 pixels: each 128-bit half holds 4 pixels; pshufb forms 16-bit pairs (B,G) and
// (R,G) per pixel, pmaddwd weighs them with 7471,19235 and 19595,19235 (19235 * 2 = 38470).
__m256i grey8(const std::uint8_t* src, int channels) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    if (channels == 3) {
        // Pixel 4 starts at byte 12, so repeating dword 3 makes the upper half begin on a whole
        // pixel, as the lower one does. Both halves can then share one shuffle mask.
        v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
    }
    const GreyPicks& picks = channels == 3 ? grey_picks_3 : grey_picks_4;
    const __m256i bg = _mm256_shuffle_epi8(v, both_halves(picks.bg));
    const __m256i rg = _mm256_shuffle_epi8(v, both_halves(picks.rg));
    // Green's weight 38470 doesn't fit a signed 16-bit factor, so half of it goes into each pair.
    // The weights add up to 65536, so white gives exactly 255 after the shift.
    const __m256i wbg = _mm256_set1_epi32((19235 << 16) | 7471);
    const __m256i wrg = _mm256_set1_epi32((19235 << 16) | 19595);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(bg, wbg), _mm256_madd_epi16(rg, wrg));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

std::uint64_t to_grey(const std::uint8_t* src, std::size_t pixels, int channels,
                      std::uint8_t* dst) {
    const auto step = static_cast<std::size_t>(channels);
    __m256i acc = _mm256_setzero_si256();
    std::uint64_t total = 0;
    std::size_t p = 0;
    // Each step loads 32 bytes; the loop stops while a whole load still fits in the row.
    std::size_t since_flush = 0;
    // The condition amounts to p * step + 32 <= pixels * step. A B,G,R step uses 24 bytes but
    // reads 32, so a row of 10 pixels (30 bytes) goes wholly to the portable code, while 11 pixels
    // (33 bytes) allow one step and leave 3.
    for (; (p + 8) * step + (32 - 8 * step) <= pixels * step; p += 8) {
        const __m256i l = grey8(src + p * step, channels);
        acc = _mm256_add_epi32(acc, l);
        const __m128i w =
            _mm_packus_epi32(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + p), _mm_packus_epi16(w, w));
        // A lane grows by at most 255 a step, so it reaches at most 267386880 before a flush, well
        // below 2^32.
        if (++since_flush == (1u << 20)) {  // keep the 32-bit lanes far from overflow
            total += horizontal_sum(
                _mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(acc)),
                                 _mm256_cvtepu32_epi64(_mm256_extracti128_si256(acc, 1))));
            acc = _mm256_setzero_si256();
            since_flush = 0;
        }
    }
    total +=
        horizontal_sum(_mm256_add_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(acc)),
                                        _mm256_cvtepu32_epi64(_mm256_extracti128_si256(acc, 1))));
    return total + portable::to_grey(src + p * step, pixels - p, channels, dst + p);
}

void drop_alpha(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst) {
    const __m256i pick =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Each half now holds 12 colour bytes and 4 zeros. This order joins the six colour dwords and
    // moves the zeros to the top.
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t p = 0;
    for (; p + 8 <= pixels; p += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * p));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pick), pack);
        // Stored as 16 + 8 bytes, since a full 32-byte store would run 8 bytes past these pixels
        // and, at the end of a row, past the output.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * p), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * p + 16),
                         _mm256_extracti128_si256(v, 1));
    }
    portable::drop_alpha(src + 4 * p, pixels - p, dst + 3 * p);
}

// The entries are matched to the fields of Kernels by position, so both orders must change
// together. The unqualified names are the functions above, not the portable ones.
const Kernels kAvx2 = {sum_bytes,          sum_channels,           to_grey,
                       drop_alpha,         simd_take_in_row<Avx2>, simd_sharpen<Avx2>,
                       simd_to_bytes<Avx2>};

}  // namespace

const Kernels& avx2_kernels() {
    return kAvx2;
}

}  // namespace engine::enhancer
