#pragma once
// Internals of the non-local-means denoiser shared by its portable, AVX2 and AVX-512 kernels.
//
// Arithmetic (8-bit image with c = 1 or 2 channels, template 7x7, search window 21x21):
//   - The image is extended by 13 pixels on every side (BORDER_REFLECT_101).
//   - D(p,q), for each of the 441 positions q of the window centred on p, is the sum over the
//     7x7 template and the channels of the squared differences: an exact integer, at most
//     49 * 2 * 255^2, so 32-bit lanes never overflow.
//   - The weight of q is weights[D >> 6]; the table holds M * exp(-k * 64/49 / (h*h*c)) with
//     M = 19096, rounded to nearest even, and 0 below 0.001 * M (see nlm_denoise.cpp).
//   - Each output channel is (S + W/2) / W in unsigned 32-bit arithmetic, S the sum of
//     weight * value at q, W the sum of weights. S <= 441 * 19096 * 255 < 2^31, so neither
//     sum overflows 32 bits.
//
// The kernels work tile by tile: for each of the 441 offsets they stream over the tile's rows,
// keeping seven rows of squared differences and their running column sums, take the
// horizontal 7-sums, and add the weighted values into per-tile accumulators. Working memory
// is O(tile), independent of the image size.

#include <cstddef>
#include <cstdint>

namespace engine::nlm {

constexpr int kBorder = 13;  // search radius 10 + template radius 3
constexpr int kSearchRadius = 10;
constexpr int kTemplateRadius = 3;
constexpr int kMaxLanes = 16;
// Extra columns beyond the right border, so that kernels may read whole vectors past the
// last pixel they need (those lanes are computed but never stored).
constexpr int kRightPad = 2 * kMaxLanes;

constexpr int kTileWidth = 128;
constexpr int kTileHeight = 32;

// One plane to denoise: the extended image, the weight table and the destination.
struct Plane {
    const std::uint8_t* ext;  // pixel (0,0), inside a border of kBorder (kBorder + kRightPad
                              // on the right)
    std::ptrdiff_t ext_step;  // bytes per extended row
    int channels;             // 1 or 2, interleaved
    int width;
    int height;
    const std::int32_t* weights;  // weights[k] for k < cut; every weight from cut on is 0
    int cut;
    std::int32_t dist_limit;  // cut * 64: every D >= dist_limit has weight 0
    std::uint8_t* dst;
    std::ptrdiff_t dst_step;
};

struct Tile {
    int x0, y0, x1, y1;
};

// int32 scratch needed by a kernel of `lanes` lanes for a tile of at most kTileWidth x
// kTileHeight.
constexpr std::size_t scratch_ints(int lanes) {
    const int vectors = (kTileWidth + lanes - 1) / lanes;
    const std::size_t row = static_cast<std::size_t>(vectors) * static_cast<std::size_t>(lanes);
    const std::size_t wide_row = row + static_cast<std::size_t>(lanes);
    return 3 * kTileHeight * row + 8 * wide_row;
}

using TileKernel = void (*)(const Plane& plane, const Tile& tile, std::int32_t* scratch);

struct Kernel {
    TileKernel run;
    int lanes;
};

Kernel portable_kernel();
#if TEXT_CLARITY_X86
Kernel avx2_kernel();
Kernel avx512_kernel();
#endif

// The tile algorithm, written once over a vector type V. Each kernel file instantiates it
// with its own V; everything here sits in an unnamed namespace so that code built for one
// instruction set is never shared with (or linked into) another file's code.
//
// V provides: lanes, vec, zero(), load(p), store(p, v), add(a, b), sub(a, b),
// dist<C>(a, b) (per-pixel sum of squared channel differences of `lanes` pixels),
// weigh(D, plane, w) (false when every lane's weight is 0, else w = weights), and
// accumulate<C>(W, S0, S1, w, values).
namespace {

template <class V, int C>
void denoise_tile(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    using vec = typename V::vec;
    constexpr int L = V::lanes;
    const int tw = tile.x1 - tile.x0;
    const int th = tile.y1 - tile.y0;
    const int nv = (tw + L - 1) / L;  // output vectors per row
    const int ncv = nv + 1;           // column-sum vectors: covers tw + 6 and the box reads
    const std::ptrdiff_t row_ints = static_cast<std::ptrdiff_t>(nv) * L;
    const std::ptrdiff_t cs_ints = static_cast<std::ptrdiff_t>(ncv) * L;
    const std::ptrdiff_t step = plane.ext_step;

    std::int32_t* acc_w = scratch;
    std::int32_t* acc_0 = acc_w + th * row_ints;
    std::int32_t* acc_1 = acc_0 + th * row_ints;
    std::int32_t* ring = acc_1 + th * row_ints;  // 7 rows of squared differences
    std::int32_t* cs = ring + 7 * cs_ints;       // their column sums

    for (std::ptrdiff_t i = 0; i < (C + 1) * th * row_ints; ++i) {
        acc_w[i] = 0;
    }

    // Top-left of the tile's template area (row y0 - 3, column x0 - 3).
    const std::uint8_t* a_origin = plane.ext +
                                   static_cast<std::ptrdiff_t>(tile.y0 - kTemplateRadius) * step +
                                   static_cast<std::ptrdiff_t>(tile.x0 - kTemplateRadius) * C;

    for (int dy = -kSearchRadius; dy <= kSearchRadius; ++dy) {
        for (int dx = -kSearchRadius; dx <= kSearchRadius; ++dx) {
            const std::ptrdiff_t shift = dy * step + dx * C;

            for (int v = 0; v < ncv; ++v) {
                V::store(cs + v * L, V::zero());
            }
            for (int k = 0; k < 2 * kTemplateRadius + 1; ++k) {
                const std::uint8_t* a = a_origin + k * step;
                std::int32_t* ring_row = ring + k * cs_ints;
                for (int v = 0; v < ncv; ++v) {
                    const vec d = V::template dist<C>(a + v * L * C, a + shift + v * L * C);
                    V::store(ring_row + v * L, d);
                    V::store(cs + v * L, V::add(V::load(cs + v * L), d));
                }
            }

            const std::uint8_t* q_row = plane.ext +
                                        static_cast<std::ptrdiff_t>(tile.y0 + dy) * step +
                                        static_cast<std::ptrdiff_t>(tile.x0 + dx) * C;
            for (int r = 0; r < th; ++r, q_row += step) {
                if (r > 0) {
                    // Row y0+r-4 leaves the template rows, row y0+r+3 enters in its slot.
                    const std::uint8_t* a = a_origin + (r + 6) * step;
                    std::int32_t* ring_row = ring + ((r - 1) % 7) * cs_ints;
                    for (int v = 0; v < ncv; ++v) {
                        const vec d = V::template dist<C>(a + v * L * C, a + shift + v * L * C);
                        const vec old = V::load(ring_row + v * L);
                        V::store(ring_row + v * L, d);
                        V::store(cs + v * L, V::add(V::load(cs + v * L), V::sub(d, old)));
                    }
                }
                std::int32_t* w_row = acc_w + r * row_ints;
                std::int32_t* s0_row = acc_0 + r * row_ints;
                std::int32_t* s1_row = acc_1 + r * row_ints;
                for (int v = 0; v < nv; ++v) {
                    const std::int32_t* c = cs + v * L;
                    const vec dist = V::add(
                        V::add(V::add(V::load(c), V::load(c + 1)),
                               V::add(V::load(c + 2), V::load(c + 3))),
                        V::add(V::add(V::load(c + 4), V::load(c + 5)), V::load(c + 6)));
                    vec w;
                    if (!V::weigh(dist, plane, w)) {
                        continue;
                    }
                    V::template accumulate<C>(w_row + v * L, s0_row + v * L, s1_row + v * L, w,
                                              q_row + v * L * C);
                }
            }
        }
    }

    for (int r = 0; r < th; ++r) {
        std::uint8_t* out = plane.dst + static_cast<std::ptrdiff_t>(tile.y0 + r) * plane.dst_step +
                            static_cast<std::ptrdiff_t>(tile.x0) * C;
        const std::int32_t* w_row = acc_w + r * row_ints;
        const std::int32_t* s0_row = acc_0 + r * row_ints;
        const std::int32_t* s1_row = acc_1 + r * row_ints;
        for (int i = 0; i < tw; ++i) {
            // W >= weights[0] > 0: q = p always has D = 0.
            const auto w = static_cast<std::uint32_t>(w_row[i]);
            out[i * C] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(s0_row[i]) + w / 2) / w);
            if constexpr (C == 2) {
                out[i * C + 1] =
                    static_cast<std::uint8_t>((static_cast<std::uint32_t>(s1_row[i]) + w / 2) / w);
            }
        }
    }
}

}  // namespace

}  // namespace engine::nlm
