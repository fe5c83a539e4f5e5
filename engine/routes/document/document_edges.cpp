#include "document_edges.h"

#include <algorithm>

namespace engine::document {

namespace {

// The binomial sum of `reach` (1 or 2) along one column of samples: rows y-reach..y+reach,
// clamped to the rows held.
void vertical_sum(const std::uint8_t* rows, int top, int bottom, int y, int samples, int reach,
                  std::uint16_t* out) {
    const auto at = [&](int r) {
        return rows + static_cast<std::size_t>(std::clamp(r, top, bottom - 1) - top) *
                          static_cast<std::size_t>(samples);
    };
    if (reach == 1) {
        const std::uint8_t* a = at(y - 1);
        const std::uint8_t* b = at(y);
        const std::uint8_t* c = at(y + 1);
        for (int i = 0; i < samples; ++i) {
            out[i] = static_cast<std::uint16_t>(a[i] + 2 * b[i] + c[i]);
        }
        return;
    }
    const std::uint8_t* a = at(y - 2);
    const std::uint8_t* b = at(y - 1);
    const std::uint8_t* c = at(y);
    const std::uint8_t* d = at(y + 1);
    const std::uint8_t* e = at(y + 2);
    for (int i = 0; i < samples; ++i) {
        out[i] = static_cast<std::uint16_t>(a[i] + 4 * b[i] + 6 * c[i] + 4 * d[i] + e[i]);
    }
}

// Sample i's neighbour k columns away in a row of interleaved channels, edges repeated.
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

// out[i] = min(own[i], the horizontal binomial of the vertical sums, rounded).
void horizontal_min(const std::uint16_t* v, const std::uint8_t* own, int samples, int channels,
                    int reach, std::uint8_t* out) {
    const int c = channels;
    const int edge = std::min(reach * c, samples);
    const int inner_end = std::max(edge, samples - reach * c);
    const auto slow = [&](int i) {
        int sum = 0;
        if (reach == 1) {
            sum =
                (neighbour(v, i, -1, samples, c) + 2 * v[i] + neighbour(v, i, 1, samples, c) + 8) >>
                4;
        } else {
            sum =
                (neighbour(v, i, -2, samples, c) + 4 * neighbour(v, i, -1, samples, c) + 6 * v[i] +
                 4 * neighbour(v, i, 1, samples, c) + neighbour(v, i, 2, samples, c) + 128) >>
                8;
        }
        out[i] = static_cast<std::uint8_t>(std::min<int>(own[i], sum));
    };
    for (int i = 0; i < edge; ++i) {
        slow(i);
    }
    if (reach == 1) {
        for (int i = edge; i < inner_end; ++i) {
            const auto s = static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(v[i - c] + 2 * v[i] + v[i + c] + 8) >> 4);
            out[i] = static_cast<std::uint8_t>(std::min<std::uint16_t>(own[i], s));
        }
    } else {
        for (int i = edge; i < inner_end; ++i) {
            // Each term is at most 16 * 255 and the weights add up to 16: 16 bits suffice.
            const auto s = static_cast<std::uint16_t>(
                static_cast<std::uint16_t>(v[i - 2 * c] + 4 * v[i - c] + 6 * v[i] + 4 * v[i + c] +
                                           v[i + 2 * c] + 128) >>
                8);
            out[i] = static_cast<std::uint8_t>(std::min<std::uint16_t>(own[i], s));
        }
    }
    for (int i = inner_end; i < samples; ++i) {
        slow(i);
    }
}

}  // namespace

void soften_rows(const std::uint8_t* rows, int top, int bottom, int first, int end, int samples,
                 int channels, int reach, cv::Mat& result, std::vector<std::uint16_t>& scratch) {
    if (reach == 0) {
        for (int y = first; y < end; ++y) {
            const std::uint8_t* own =
                rows + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(samples);
            std::copy(own, own + samples, result.ptr<std::uint8_t>(y));
        }
        return;
    }
    scratch.resize(static_cast<std::size_t>(samples));
    for (int y = first; y < end; ++y) {
        vertical_sum(rows, top, bottom, y, samples, reach, scratch.data());
        const std::uint8_t* own =
            rows + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(samples);
        horizontal_min(scratch.data(), own, samples, channels, reach, result.ptr<std::uint8_t>(y));
    }
}

}  // namespace engine::document
