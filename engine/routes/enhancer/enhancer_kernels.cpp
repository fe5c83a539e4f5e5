#include "enhancer_kernels.h"

#include "platform/cpu_features.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace engine::enhancer {

namespace portable {

namespace {

// The clamp of blend and of the smoothing: 0 if t <= 0, 255 if t >= 255, else t. The
// truncation toward zero follows in a separate loop (whole_numbers), which lets both loops
// vectorise.
inline float clamp(float t) {
    t = t > 0.0f ? t : 0.0f;
    return t < 255.0f ? t : 255.0f;
}

// v = float(int(v)) for clamped values.
inline void whole_numbers(float* v, int n) {
    for (int j = 0; j < n; ++j)
        v[j] = static_cast<float>(static_cast<int>(v[j]));
}

// Bytes per chunk of contrast: a multiple of every period, so a chunk's pivots repeat.
constexpr int kChunk = 48;

}  // namespace

std::uint64_t sum_bytes(const std::uint8_t* src, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += src[i];
    return sum;
}

void sum_channels(const std::uint8_t* src, std::size_t pixels, int channels, std::uint64_t* sums) {
    std::uint64_t b = 0, g = 0, r = 0;
    for (std::size_t i = 0; i < pixels; ++i, src += channels) {
        b += src[0];
        g += src[1];
        r += src[2];
    }
    sums[0] += b;
    sums[1] += g;
    sums[2] += r;
}

std::uint64_t to_grey(const std::uint8_t* src, std::size_t pixels, int channels,
                      std::uint8_t* dst) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < pixels; ++i, src += channels) {
        const std::uint32_t l = (src[2] * 19595u + src[1] * 38470u + src[0] * 7471u + 32768u) >> 16;
        dst[i] = static_cast<std::uint8_t>(l);
        sum += l;
    }
    return sum;
}

void drop_alpha(const std::uint8_t* src, std::size_t pixels, std::uint8_t* dst) {
    for (std::size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// Contrast: blend(d, v, f) = d + f * (v - d) in 32-bit floats, clamped and truncated.
// Smoothing terms: each neighbour's level times its weight, summed left to right.
void take_in_from(const std::uint8_t* src, int level_begin, int term_begin, int n, int stride,
                  const ContrastParams& params, float* level, float* h, float* c) {
    float pivots[kChunk];  // the pivot of byte level_begin + j (+ any multiple of kChunk)
    for (int j = 0; j < kChunk; ++j)
        pivots[j] = params.level[(level_begin + j) % params.period];
    const float factor = params.factor;
    for (int x = level_begin; x < n; x += kChunk) {
        const int m = std::min(kChunk, n - x);
        const std::uint8_t* in = src + x;
        float* out = level + x;
        for (int j = 0; j < m; ++j) {
            out[j] = clamp(pivots[j] + factor * (static_cast<float>(in[j]) - pivots[j]));
        }
        whole_numbers(out, m);
    }
    for (int x = std::max(term_begin, stride); x < n - stride; ++x) {
        const float left = level[x - stride] * kSide;
        const float right = level[x + stride] * kSide;
        h[x] = left + level[x] * kSide + right;
        c[x] = left + level[x] * kMiddle + right;
    }
}

void take_in(const std::uint8_t* src, int n, int stride, const ContrastParams& params, float* level,
             float* h, float* c) {
    take_in_from(src, 0, 0, n, stride, params, level, h, c);
}

// smoothed = 0.5 + (row below) + (centre row) + (row above), clamped and truncated;
// result = blend(smoothed, level, factor).
void sharpen(const float* h_above, const float* c, const float* h_below, const float* level,
             int begin, int end, float factor, std::uint8_t* dst) {
    float smoothed[kChunk];
    for (int x = begin; x < end; x += kChunk) {
        const int m = std::min(kChunk, end - x);
        for (int j = 0; j < m; ++j) {
            float ss = 0.5f;
            ss += h_below[x + j];
            ss += c[x + j];
            ss += h_above[x + j];
            smoothed[j] = clamp(ss);
        }
        whole_numbers(smoothed, m);
        for (int j = 0; j < m; ++j) {
            const float t = smoothed[j] + factor * (level[x + j] - smoothed[j]);
            dst[x + j] = static_cast<std::uint8_t>(static_cast<int>(clamp(t)));
        }
    }
}

void to_bytes(const float* level, int begin, int end, std::uint8_t* dst) {
    for (int x = begin; x < end; ++x)
        dst[x] = static_cast<std::uint8_t>(level[x]);
}

}  // namespace portable

const char* isa_name(Isa isa) {
    switch (isa) {
        case Isa::portable:
            return "portable";
        case Isa::avx2:
            return "avx2";
        case Isa::avx512:
            return "avx512";
    }
    return "?";
}

namespace {

const Kernels kPortable = {portable::sum_bytes,  portable::sum_channels, portable::to_grey,
                           portable::drop_alpha, portable::take_in,      portable::sharpen,
                           portable::to_bytes};

bool cpu_has(Isa isa) {
    switch (isa) {
        case Isa::portable:
            return true;
        case Isa::avx2:
            return cpu_has_avx2();
        case Isa::avx512:
            return cpu_has_avx512();
    }
    return false;
}

}  // namespace

std::vector<Isa> available_isas() {
    std::vector<Isa> isas;
    for (Isa isa : {Isa::portable, Isa::avx2, Isa::avx512}) {
        if (cpu_has(isa))
            isas.push_back(isa);
    }
    return isas;
}

Isa best_isa() {
    static const Isa best = available_isas().back();
    return best;
}

const Kernels& kernels_for(Isa isa) {
    if (!cpu_has(isa)) {
        throw std::invalid_argument(std::string("this CPU cannot run the ") + isa_name(isa) +
                                    " kernels");
    }
#if TEXT_CLARITY_X86
    if (isa == Isa::avx512)
        return avx512_kernels();
    if (isa == Isa::avx2)
        return avx2_kernels();
#endif
    return kPortable;
}

}  // namespace engine::enhancer
