/*
 * Smooths rows of interleaved 8-bit samples with small binomial kernels. The plain smoothing takes
 * two passes: binomial_down leaves unrounded 16-bit sums, and binomial_across weighs those along
 * the row and rounds once, so both must be given the same reach. binomial_along_lines works on its
 * own from five rows, handing each sample's surroundings to the shared kernel. Both horizontal
 * loops split a row into its ends, where neighbour repeats the edge column, and a middle that can
 * index directly.
 */
#include "binomial_rows.h"

#include "along_lines_kernel.h"
#include "platform/cpu_features.h"

#include <algorithm>

namespace engine::document {

namespace {

// Sample i's neighbour k columns away, the edge column repeated beyond the row.
template <class Sample>
Sample neighbour(const Sample* v, int i, int k, int samples, int channels) {
    const int j = i + k * channels;
    if (j < 0) {
        // The remainder keeps the repeated sample in its own channel: with 3 channels, i = 1 and k
        // = -1 give j = -2, which reads v[1].
        return v[i % channels];
    }
    if (j >= samples) {
        return v[samples - channels + i % channels];
    }
    return v[j];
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
    // Any reach other than 1 reads five rows; the weights add up to 16, so a sum is at most 4080.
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
    // Both bounds are clamped into [from, to), which needs from <= to. With 10 samples, 1 channel
    // and reach 2, the range 0 to 10 gives a middle of 2 to 8, while 4 to 6 is all middle.
    const int edge = std::clamp(std::min(reach * c, samples), from, to);
    const int inner_end = std::clamp(std::max(edge, samples - reach * c), edge, to);
    const auto at = [&](int i, int k) { return neighbour(v, i, k, samples, c); };
    const auto slow = [&](int i) {
        if (reach == 1) {
            // Both passes together weigh 4 * 4 = 16 here and 16 * 16 = 256 with reach 2; adding
            // half of that rounds to nearest.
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

void binomial_along_lines(const std::uint8_t* const* rows, int samples, int channels, int margin,
                          std::uint8_t* out, bool vector) {
    constexpr int min_line_margin = 4;
    const auto m = static_cast<std::uint8_t>(std::clamp(margin, min_line_margin, 255));
    const int c = channels;
    // The row's two columns at either end, with the edge column repeated beyond the row.
    const auto at = [&](int r, int i, int k) { return neighbour(rows[r], i, k, samples, c); };
    const auto at_edge = [&](int i) {
        // Row 2 holds the sample itself. The rows are read again for later samples, so out must
        // not be one of them.
        const Around n{at(2, i, -1), at(2, i, 1), at(1, i, 0),  at(3, i, 0),
                       at(1, i, -1), at(1, i, 1), at(3, i, -1), at(3, i, 1),
                       at(2, i, -2), at(2, i, 2), at(0, i, 0),  at(4, i, 0),
                       at(0, i, -2), at(0, i, 2), at(4, i, -2), at(4, i, 2)};
        return smoothed_along_lines(rows[2][i], n, m);
    };
    const int edge = std::min(2 * c, samples);
    for (int i = 0; i < edge; ++i) {
        out[i] = at_edge(i);
    }
    const int c2 = 2 * c;
    // In a row under four columns wide the middle is empty, and no sample is written twice: 3
    // samples of 1 channel give edge = inner_end = 2.
    const int inner_end = std::max(edge, samples - c2);
#if TEXT_CLARITY_X86
    static const bool avx2 = cpu_has_avx2();
    // along_lines_avx2 treats every channel count but 1 as 3, so others must not reach it.
    const bool wide = avx2 && vector && (c == 1 || c == 3);
#else
    const bool wide = false;
    (void)vector;
#endif
    if (wide) {
#if TEXT_CLARITY_X86
        along_lines_avx2(rows, c, edge, inner_end, m, out);
#endif
    } else if (c == 1) {
        along_lines_inner<1>(rows[0], rows[1], rows[2], rows[3], rows[4], edge, inner_end, m, out);
    } else if (c == 3) {
        along_lines_inner<3>(rows[0], rows[1], rows[2], rows[3], rows[4], edge, inner_end, m, out);
    } else {
        for (int i = edge; i < inner_end; ++i) {
            out[i] = at_edge(i);
        }
    }
    for (int i = inner_end; i < samples; ++i) {
        out[i] = at_edge(i);
    }
}

}  // namespace engine::document
