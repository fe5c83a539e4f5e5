#pragma once
// Row kernels of the enhancer route, one set per instruction set. Every set gives the same
// bytes; the wider ones only go faster. The route (enhancer_route.cpp) streams the image
// through them band by band.
//
// A working row is `n` bytes whose channels repeat every `stride` bytes (1 for grey, 3 for
// interleaved B,G,R). Taking a row in puts it through contrast, giving its "levels" (the
// contrast results held as floats, whole numbers 0..255), and the row's two sums of three
// terms for the 3x3 smoothing: h = left*k + centre*k + right*k (for the rows above and
// below) and c = left*k + centre*k5 + right*k (for the centre row), with left and right
// `stride` bytes away. A sharpened row then needs h of the rows above and below and its own
// c and levels.

#include "engine/enhancer_isa.h"

#include <cstddef>
#include <cstdint>

namespace engine::enhancer {

// The weights of the 3x3 smoothing: the 32-bit floats nearest 1/13 and 5/13.
inline constexpr float kSide = static_cast<float>(1.0 / 13.0);
inline constexpr float kMiddle = static_cast<float>(5.0 / 13.0);

struct ContrastParams {
    int period = 1;       // 1 or 3
    float level[3] = {};  // the pivot of each channel, a whole number 0..255
    float factor = 1.0f;
};

struct Kernels {
    // Sum of `n` bytes.
    std::uint64_t (*sum_bytes)(const std::uint8_t* src, std::size_t n);
    // Adds the sums of the first three channels of `pixels` pixels of `channels` (3 or 4)
    // interleaved bytes into sums[0..2].
    void (*sum_channels)(const std::uint8_t* src, std::size_t pixels, int channels,
                         std::uint64_t* sums);
    // Grey levels (R*19595 + G*38470 + B*7471 + 32768) >> 16 of `pixels` B,G,R or B,G,R,A
    // pixels; returns their sum.
    std::uint64_t (*to_grey)(const std::uint8_t* src, std::size_t pixels, int channels,
                             std::uint8_t* dst);
    // B,G,R of `pixels` B,G,R,A pixels.
    void (*drop_alpha)(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst);
    // Takes in a working row of `n` bytes: level[x] for x in [0, n); h[x] and c[x] for x in
    // [stride, n - stride), stride 1 or 3 (the other entries of h and c are left
    // unspecified). The pivots repeat every params.period (1 or 3) bytes.
    void (*take_in)(const std::uint8_t* src, int n, int stride, const ContrastParams& params,
                    float* level, float* h, float* c);
    // Sharpened bytes [begin, end) of a row from its neighbours' h, its own c and levels.
    void (*sharpen)(const float* h_above, const float* c, const float* h_below, const float* level,
                    int begin, int end, float factor, std::uint8_t* dst);
    // Levels [begin, end) as bytes.
    void (*to_bytes)(const float* level, int begin, int end, std::uint8_t* dst);
};

// The kernels of an available set.
const Kernels& kernels_for(Isa isa);

// The plain C++ kernels; the vector kernels finish their rows' remainders with these.
namespace portable {
std::uint64_t sum_bytes(const std::uint8_t* src, std::size_t n);
void sum_channels(const std::uint8_t* src, std::size_t pixels, int channels, std::uint64_t* sums);
std::uint64_t to_grey(const std::uint8_t* src, std::size_t pixels, int channels, std::uint8_t* dst);
void drop_alpha(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst);
void take_in(const std::uint8_t* src, int n, int stride, const ContrastParams& params, float* level,
             float* h, float* c);
// The rest of a row that a vector kernel took in up to a point: levels of
// [level_begin, n), smoothing terms of [max(term_begin, stride), n - stride); the levels
// before level_begin are already there.
void take_in_from(const std::uint8_t* src, int level_begin, int term_begin, int n, int stride,
                  const ContrastParams& params, float* level, float* h, float* c);
void sharpen(const float* h_above, const float* c, const float* h_below, const float* level,
             int begin, int end, float factor, std::uint8_t* dst);
void to_bytes(const float* level, int begin, int end, std::uint8_t* dst);
}  // namespace portable

#if TEXT_CLARITY_X86
const Kernels& avx2_kernels();
const Kernels& avx512_kernels();
#endif

}  // namespace engine::enhancer
