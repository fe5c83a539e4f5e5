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
// The kernels work tile by tile. D is symmetric: the distance of p to p + o equals that of
// p + o to p for offset -o. So only the 220 offsets o = (dy, dx) with dy > 0, or dy = 0 and
// dx > 0, are computed, over the tile joined with the tile shifted by -o; each weight is added
// twice, at p (with the value at p + o) and at p + o (with the value at p). The zero offset
// (D = 0) is the accumulators' starting value. The kernel streams over rows once per dy;
// within a row it takes the offsets of that dy in turn, each keeping its own seven rows of
// squared differences and running column sums, takes the horizontal 7-sums (from pair sums),
// and adds the weighted values into per-tile accumulators. Working memory is O(tile),
// independent of the image size.

#include "engine/cancel_token.h"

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

constexpr int kFactorLo = 32;
constexpr int kFactorHi = 64;
constexpr int kFactorEntries = kFactorLo * kFactorHi;

// Tiles are at most kTileWidth x kTileHeight: the accumulators of a tile (up to 864 KiB)
// stay within the second-level cache, and the two rows of them in use at any moment within
// the first-level cache. A tile row joined with its shift by up to 10 columns, plus the 6
// template columns, fits 256 lanes. Tall tiles spread the cost of starting the column sums
// (seven rows, and dy rows above the tile) over many rows.
constexpr int kTileWidth = 240;
constexpr int kTileHeight = 256;

// Accumulator row layout: W, then S0 (then S1), each kAccPart ints with kAccLeft ints before
// the tile's first column; the margins take whole-vector reads and writes of lanes outside
// the tile (masked, so their values are never changed).
constexpr int kAccLeft = 16;
constexpr int kAccPart = kAccLeft + kTileWidth + 2 * kMaxLanes;
// Column-sum rows: the joined row (at most kTileWidth + 10) plus 6 template columns, rounded
// up to whole vectors, and two vectors of zeros read past the end.
constexpr int kRowInts =
    (kTileWidth + kSearchRadius + 2 * kTemplateRadius + kMaxLanes - 1) / kMaxLanes * kMaxLanes +
    2 * kMaxLanes;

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
    // The same weights as float factors, when they reproduce the table exactly (checked
    // for every k < cut when the table is made): weights[k] == round_to_even(
    // factor_hi[k >> 5] * factor_lo[k & 31]) in float arithmetic. Lets vector kernels look
    // weights up with register permutes instead of memory gathers. Null when the table is
    // longer than kFactorEntries or no exact factors were found.
    const float* factor_hi;  // kFactorHi entries
    const float* factor_lo;  // kFactorLo entries
    std::uint8_t* dst;
    std::ptrdiff_t dst_step;
    // Polled once per dy (about a millisecond of work); a cancelled tile stops half-done,
    // and the caller throws instead of returning the image.
    const CancelToken* cancel = nullptr;
};

struct Tile {
    int x0, y0, x1, y1;
};

// int32 scratch needed by a kernel for one tile (64-byte aligned): accumulators, and for each
// of the (at most 21) offsets of one dy, 7 rows of squared differences and their column sums.
constexpr std::size_t scratch_ints() {
    return static_cast<std::size_t>(kTileHeight) * 3 * kAccPart +
           static_cast<std::size_t>(2 * kSearchRadius + 1) * 8 * kRowInts;
}

using TileKernel = void (*)(const Plane& plane, const Tile& tile, std::int32_t* scratch);

struct Kernel {
    TileKernel run;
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
// V provides: lanes, vec, mask, zero(), load(p), store(p, v), add(a, b), sub(a, b),
// shift_in<k>(lo, hi) (lanes k.. of lo, then the first k of hi), lane_mask(begin, end)
// (lanes i with begin <= i < end), dist<C>(a, b) (per pixel, the sum of the squared channel
// differences of `lanes` pixels), prepare<C>(w) (weights in the form accumulate takes),
// accumulate<C>(W, S0, S1, prepared, mask, values) (adds w and w * value into the masked
// lanes, leaves the others as they were), and a constructor V(plane) whose member
// weigh(D, w) is false when every lane's weight is 0, else sets w to the weights.
namespace {

template <class V, int C>
void denoise_tile(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    using vec = typename V::vec;
    using mask = typename V::mask;
    constexpr int L = V::lanes;
    constexpr int kMaxVectors = (kTileWidth + 2 * kSearchRadius + L - 1) / L;
    constexpr int kArrays = 1 + C;  // W, S0 (, S1)
    const int tw = tile.x1 - tile.x0;
    const int th = tile.y1 - tile.y0;
    const std::ptrdiff_t step = plane.ext_step;
    const V weights(plane);

    std::int32_t* acc = scratch;
    std::int32_t* ring = acc + static_cast<std::ptrdiff_t>(kTileHeight) * 3 * kAccPart;
    // Accumulator row r of the tile: W at acc_row(r), S0 at acc_row(r) + kAccPart, ...
    auto acc_row = [&](int r) {
        return acc + static_cast<std::ptrdiff_t>(r) * kArrays * kAccPart + kAccLeft;
    };
    auto ext_at = [&](int y, int x) {
        return plane.ext + static_cast<std::ptrdiff_t>(y) * step +
               static_cast<std::ptrdiff_t>(x) * C;
    };

    // The zero offset: D = 0, weight weights[0].
    const std::int32_t w0 = plane.weights[0];
    for (int r = 0; r < th; ++r) {
        std::int32_t* a = acc_row(r);
        const std::uint8_t* v = ext_at(tile.y0 + r, tile.x0);
        for (int i = 0; i < tw; ++i) {
            a[i] = w0;
            a[kAccPart + i] = w0 * v[i * C];
            if constexpr (C == 2) {
                a[2 * kAccPart + i] = w0 * v[i * C + 1];
            }
        }
    }

    // The offsets of one dy share their rows: row by row, each offset in turn updates its own
    // seven rows of squared differences and column sums, and adds into the same two
    // accumulator rows (y and y + dy), which so stay in the first-level cache.
    constexpr int kOffsets = 2 * kSearchRadius + 1;
    struct Offset {
        int dx;
        int rx0;  // first column of the joined region
        int nv;   // vectors of sums
        int ncv;  // vectors of column sums (with the template's columns)
        std::ptrdiff_t shift;
        const std::uint8_t* a_origin;  // squared-difference row 0, column rx0 - 3
        std::int32_t* ring;            // 7 rows, then the column sums
        mask direct_mask[static_cast<std::size_t>(kMaxVectors)];
        mask mirror_mask[static_cast<std::size_t>(kMaxVectors)];
    };
    Offset offsets[kOffsets];
    for (int dy = 0; dy <= kSearchRadius; ++dy) {
        if (is_cancelled(plane.cancel)) {
            return;
        }
        const int first_dx = dy == 0 ? 1 : -kSearchRadius;
        const int count = kSearchRadius - first_dx + 1;
        const int ry0 = tile.y0 - dy;
        const int rows = th + dy;
        for (int j = 0; j < count; ++j) {
            Offset& o = offsets[j];
            o.dx = first_dx + j;
            // The joined region: p with p in the tile or p + (dy, dx) in the tile.
            o.rx0 = tile.x0 - (o.dx > 0 ? o.dx : 0);
            const int rw = tw + (o.dx > 0 ? o.dx : -o.dx);
            o.nv = (rw + L - 1) / L;
            o.ncv = (rw + 2 * kTemplateRadius + L - 1) / L;
            o.shift = dy * step + o.dx * C;
            o.ring = ring + static_cast<std::ptrdiff_t>(j) * 8 * kRowInts;
            for (int v = 0; v < o.nv; ++v) {
                const int x = o.rx0 + v * L;
                o.direct_mask[v] = V::lane_mask(tile.x0 - x, tile.x1 - x);
                o.mirror_mask[v] = V::lane_mask(tile.x0 - o.dx - x, tile.x1 - o.dx - x);
            }

            // Rows ry0-3 .. ry0+3 of squared differences, columns from rx0-3.
            o.a_origin = ext_at(ry0 - kTemplateRadius, o.rx0 - kTemplateRadius);
            std::int32_t* cs = o.ring + 7 * kRowInts;
            for (int v = 0; v < o.ncv + 2; ++v) {
                V::store(cs + v * L, V::zero());
            }
            for (int k = 0; k < 2 * kTemplateRadius + 1; ++k) {
                const std::uint8_t* a = o.a_origin + k * step;
                std::int32_t* ring_row = o.ring + k * kRowInts;
                for (int v = 0; v < o.ncv; ++v) {
                    const vec d = V::template dist<C>(a + v * L * C, a + o.shift + v * L * C);
                    V::store(ring_row + v * L, d);
                    V::store(cs + v * L, V::add(V::load(cs + v * L), d));
                }
            }
        }

        for (int i = 0; i < rows; ++i) {
            const int y = ry0 + i;
            // p in the tile: add at p with the value at p + o.
            std::int32_t* direct_row = y >= tile.y0 ? acc_row(y - tile.y0) : nullptr;
            // p + o in the tile: add at p + o with the value at p.
            std::int32_t* mirror_row = y + dy < tile.y1 ? acc_row(y + dy - tile.y0) : nullptr;
            for (int j = 0; j < count; ++j) {
                const Offset& o = offsets[j];
                std::int32_t* cs = o.ring + 7 * kRowInts;
                if (i > 0) {
                    // Row ry0+i-4 leaves the template rows, row ry0+i+3 enters in its slot.
                    const std::uint8_t* a_new = o.a_origin + (i + 6) * step;
                    std::int32_t* ring_row = o.ring + ((i + 6) % 7) * kRowInts;
                    for (int v = 0; v < o.ncv; ++v) {
                        const vec d =
                            V::template dist<C>(a_new + v * L * C, a_new + o.shift + v * L * C);
                        const vec old = V::load(ring_row + v * L);
                        V::store(ring_row + v * L, d);
                        V::store(cs + v * L, V::add(V::load(cs + v * L), V::sub(d, old)));
                    }
                }

                std::int32_t* direct =
                    direct_row != nullptr ? direct_row + (o.rx0 - tile.x0) : nullptr;
                const std::uint8_t* direct_values = ext_at(y + dy, o.rx0 + o.dx);
                std::int32_t* mirror =
                    mirror_row != nullptr ? mirror_row + (o.rx0 + o.dx - tile.x0) : nullptr;
                const std::uint8_t* mirror_values = ext_at(y, o.rx0);

                // Horizontal 7-sums in registers, from pair sums: D = p[x] + p[x+2] + p[x+4]
                // + c[x+6] with p[x] = c[x] + c[x+1]. Vectors run two ahead of the sums (zeros
                // past the last).
                vec c0 = V::load(cs);
                vec c1 = V::load(cs + L);
                vec p0 = V::add(c0, V::template shift_in<1>(c0, c1));
                for (int v = 0; v < o.nv; ++v) {
                    const vec c2 = V::load(cs + (v + 2) * L);
                    const vec p1 = V::add(c1, V::template shift_in<1>(c1, c2));
                    const vec dist = V::add(
                        V::add(p0, V::template shift_in<2>(p0, p1)),
                        V::add(V::template shift_in<4>(p0, p1), V::template shift_in<6>(c0, c1)));
                    c0 = c1;
                    c1 = c2;
                    p0 = p1;
                    vec w;
                    if (!weights.weigh(dist, w)) {
                        continue;
                    }
                    const auto pw = V::template prepare<C>(w);
                    if (direct != nullptr) {
                        std::int32_t* at = direct + v * L;
                        V::template accumulate<C>(at, at + kAccPart, at + 2 * kAccPart, pw,
                                                  o.direct_mask[v], direct_values + v * L * C);
                    }
                    if (mirror != nullptr) {
                        std::int32_t* at = mirror + v * L;
                        V::template accumulate<C>(at, at + kAccPart, at + 2 * kAccPart, pw,
                                                  o.mirror_mask[v], mirror_values + v * L * C);
                    }
                }
            }
        }
    }

    for (int r = 0; r < th; ++r) {
        std::uint8_t* out = plane.dst + static_cast<std::ptrdiff_t>(tile.y0 + r) * plane.dst_step +
                            static_cast<std::ptrdiff_t>(tile.x0) * C;
        const std::int32_t* a = acc_row(r);
        for (int i = 0; i < tw; ++i) {
            // W >= weights[0] > 0 (the zero offset).
            const auto w = static_cast<std::uint32_t>(a[i]);
            out[i * C] = static_cast<std::uint8_t>(
                (static_cast<std::uint32_t>(a[kAccPart + i]) + w / 2) / w);
            if constexpr (C == 2) {
                out[i * C + 1] = static_cast<std::uint8_t>(
                    (static_cast<std::uint32_t>(a[2 * kAccPart + i]) + w / 2) / w);
            }
        }
    }
}

}  // namespace

}  // namespace engine::nlm
