// The portable kernel: plain C++ over groups of eight pixels, for any CPU.

#include "nlm_kernels.h"

#include <cstring>

namespace engine::nlm {

namespace {

// Lane operations for denoise_tile in plain C++, with the same eight-lane layout as the AVX2
// kernel. Weights are always read from the integer table; the float factors of the plane are not
// used.
struct Portable {
    static constexpr int lanes = 8;
    struct vec {
        std::int32_t v[lanes];
    };
    using mask = unsigned;  // bit i: lane i

    // The bounds may lie outside the vector: begin -3 and end 2 select lanes 0 and 1, and end <=
    // begin selects none.
    static mask lane_mask(int begin, int end) {
        mask m = 0;
        for (int i = 0; i < lanes; ++i) {
            m |= (i >= begin && i < end ? 1u : 0u) << i;
        }
        return m;
    }

    static vec zero() { return vec{}; }
    static vec load(const std::int32_t* p) {
        vec r;
        // memcpy puts no alignment demand on p.
        std::memcpy(r.v, p, sizeof(r.v));
        return r;
    }
    static void store(std::int32_t* p, const vec& a) { std::memcpy(p, a.v, sizeof(a.v)); }
    static vec add(const vec& a, const vec& b) {
        vec r;
        for (int i = 0; i < lanes; ++i) {
            r.v[i] = a.v[i] + b.v[i];
        }
        return r;
    }
    static vec sub(const vec& a, const vec& b) {
        vec r;
        for (int i = 0; i < lanes; ++i) {
            r.v[i] = a.v[i] - b.v[i];
        }
        return r;
    }
    template <int k>
    static vec shift_in(const vec& lo, const vec& hi) {
        vec r;
        for (int i = 0; i < lanes; ++i) {
            // With k = 3 the result is lanes 3..7 of lo, then lanes 0..2 of hi.
            r.v[i] = i + k < lanes ? lo.v[i + k] : hi.v[i + k - lanes];
        }
        return r;
    }

    template <int C>
    static vec dist(const std::uint8_t* a, const std::uint8_t* b) {
        vec r;
        for (int i = 0; i < lanes; ++i) {
            std::int32_t sum = 0;
            for (int c = 0; c < C; ++c) {
                // Channels are interleaved, so pixel i starts at byte i * C. Two channels give at
                // most 2 * 255 * 255 = 130050.
                const std::int32_t d = a[i * C + c] - b[i * C + c];
                sum += d * d;
            }
            r.v[i] = sum;
        }
        return r;
    }

    explicit Portable(const Plane& plane) : plane_(plane) {}

    bool weigh(const vec& dist, vec& w) const {
        bool any = false;
        for (int i = 0; i < lanes; ++i) {
            const bool near = dist.v[i] < plane_.dist_limit;
            // The limit is cut << 6, so the test also keeps the index inside the trimmed table:
            // with cut = 10, distance 639 reads entry 9, the last, and 640 gets weight 0.
            w.v[i] = near ? plane_.weights[dist.v[i] >> 6] : 0;
            any = any || near;
        }
        return any;
    }

    template <int C>
    static vec prepare(const vec& w) {
        // Nothing to precompute here; the AVX-512 kernel makes its shifted weights for the second
        // channel at this step.
        return w;
    }

    template <int C>
    static void accumulate(std::int32_t* w_sum, std::int32_t* s0, std::int32_t* s1, const vec& w,
                           mask m, const std::uint8_t* q) {
        for (int i = 0; i < lanes; ++i) {
            if (((m >> i) & 1u) == 0) {
                continue;
            }
            w_sum[i] += w.v[i];
            // The weight unit is chosen so that 441 full weights times 255 still fit in 32 bits.
            s0[i] += w.v[i] * q[i * C];
            if constexpr (C == 2) {
                s1[i] += w.v[i] * q[i * C + 1];
            }
        }
    }

  private:
    // Held by reference, so the plane must outlive this object.
    const Plane& plane_;
};

void run_portable(const Plane& plane, const Tile& tile, std::int32_t* scratch) {
    // The channel count becomes a template argument here; any count but 1 is read as two
    // interleaved channels.
    if (plane.channels == 1) {
        denoise_tile<Portable, 1>(plane, tile, scratch);
    } else {
        denoise_tile<Portable, 2>(plane, tile, scratch);
    }
}

}  // namespace

Kernel portable_kernel() {
    return {run_portable};
}

}  // namespace engine::nlm
