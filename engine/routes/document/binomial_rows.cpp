#include "binomial_rows.h"

#include <algorithm>

namespace engine::document {

namespace {

// Sample i's neighbour k columns away, the edge column repeated beyond the row.
std::uint16_t neighbour(const std::uint16_t* v, int i, int k, int samples, int channels) {
    const int j = i + k * channels;
    if (j < 0) {
        return v[i % channels];
    }
    if (j >= samples) {
        return v[samples - channels + i % channels];
    }
    return v[j];
}

inline std::uint8_t darkest_line(int c, int l, int r, int u, int d, int ul, int ur, int dl,
                                 int dr) {
    const int across = l + r;
    const int down = u + d;
    const int falling = ul + dr;
    const int rising = ur + dl;
    const int least = std::min(std::min(across, down), std::min(falling, rising));
    return static_cast<std::uint8_t>((2 * c + least + 2) >> 2);
}

}  // namespace

void binomial_down(const std::uint8_t* const* rows, int reach, int from, int to,
                   std::uint16_t* out) {
    if (reach == 1) {
        const std::uint8_t* a = rows[0];
        const std::uint8_t* b = rows[1];
        const std::uint8_t* c = rows[2];
        for (int i = from; i < to; ++i) {
            out[i] = static_cast<std::uint16_t>(a[i] + 2 * b[i] + c[i]);
        }
        return;
    }
    const std::uint8_t* a = rows[0];
    const std::uint8_t* b = rows[1];
    const std::uint8_t* c = rows[2];
    const std::uint8_t* d = rows[3];
    const std::uint8_t* e = rows[4];
    for (int i = from; i < to; ++i) {
        out[i] = static_cast<std::uint16_t>(a[i] + 4 * b[i] + 6 * c[i] + 4 * d[i] + e[i]);
    }
}

void binomial_across(const std::uint16_t* v, int samples, int channels, int reach, int from, int to,
                     std::uint8_t* out) {
    const int c = channels;
    const int edge = std::clamp(std::min(reach * c, samples), from, to);
    const int inner_end = std::clamp(std::max(edge, samples - reach * c), edge, to);
    const auto at = [&](int i, int k) { return neighbour(v, i, k, samples, c); };
    const auto slow = [&](int i) {
        if (reach == 1) {
            out[i] = static_cast<std::uint8_t>((at(i, -1) + 2 * v[i] + at(i, 1) + 8) >> 4);
        } else {
            const int sum = at(i, -2) + 4 * at(i, -1) + 6 * v[i] + 4 * at(i, 1) + at(i, 2);
            out[i] = static_cast<std::uint8_t>((sum + 128) >> 8);
        }
    };
    for (int i = from; i < edge; ++i) {
        slow(i);
    }
    if (reach == 1) {
        for (int i = edge; i < inner_end; ++i) {
            out[i] = static_cast<std::uint8_t>(
                static_cast<std::uint16_t>(v[i - c] + 2 * v[i] + v[i + c] + 8) >> 4);
        }
    } else {
        for (int i = edge; i < inner_end; ++i) {
            // Each term is at most 16 * 255 and the weights add up to 16: 16 bits suffice.
            const auto sum = static_cast<std::uint16_t>(v[i - 2 * c] + 4 * v[i - c] + 6 * v[i] +
                                                        4 * v[i + c] + v[i + 2 * c] + 128);
            out[i] = static_cast<std::uint8_t>(sum >> 8);
        }
    }
    for (int i = inner_end; i < to; ++i) {
        slow(i);
    }
}

void binomial_along_darkest_line(const std::uint8_t* const* rows, int samples, int channels,
                                 std::uint8_t* out) {
    const std::uint8_t* __restrict up = rows[0];
    const std::uint8_t* __restrict mid = rows[1];
    const std::uint8_t* __restrict dn = rows[2];
    std::uint8_t* __restrict o = out;
    const int c = channels;
    const auto at = [samples](const std::uint8_t* row, int j) {
        return static_cast<int>(row[std::clamp(j, 0, samples - 1)]);
    };
    const auto slow = [&](int i) {
        // Beyond the row the edge column repeats: one column is one sample of its channel.
        const auto side = [&](const std::uint8_t* row, int k) {
            const int j = i + k * c;
            return j < 0 ? at(row, i % c) : j >= samples ? at(row, samples - c + i % c) : row[j];
        };
        o[i] = darkest_line(mid[i], side(mid, -1), side(mid, 1), up[i], dn[i], side(up, -1),
                            side(up, 1), side(dn, -1), side(dn, 1));
    };
    const int edge = std::min(c, samples);
    for (int i = 0; i < edge; ++i) {
        slow(i);
    }
    for (int i = edge; i < samples - c; ++i) {
        o[i] = darkest_line(mid[i], mid[i - c], mid[i + c], up[i], dn[i], up[i - c], up[i + c],
                            dn[i - c], dn[i + c]);
    }
    for (int i = std::max(edge, samples - c); i < samples; ++i) {
        slow(i);
    }
}

}  // namespace engine::document
