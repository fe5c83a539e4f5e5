#include "document_edges.h"

#include "binomial_rows.h"

#include <algorithm>
#include <vector>

namespace engine::document {

namespace {

// Samples per block of a row that the fringe looks at as one (a multiple of 3 and 4, so a
// block holds whole pixels in every layout).
constexpr int block_samples = 96;

}  // namespace

void soften_rows(const std::uint8_t* rows, int top, int bottom, int first, int end, int samples,
                 int channels, int reach, cv::Mat& result, std::vector<std::uint16_t>& scratch,
                 std::vector<std::uint8_t>& smoothed) {
    const auto row_at = [&](int y) {
        return rows + static_cast<std::size_t>(std::clamp(y, top, bottom - 1) - top) *
                          static_cast<std::size_t>(samples);
    };
    // Bare paper needs no fringe: a block of samples stays as it is where it and the blocks
    // beside it are pure white in every row the fringe reaches (most of a page of text).
    const int blocks = (samples + block_samples - 1) / block_samples;
    std::vector<std::uint8_t> white(static_cast<std::size_t>((bottom - top) * blocks));
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = row_at(y);
        for (int j = 0; j < blocks; ++j) {
            std::uint8_t low = 255;
            for (int i = j * block_samples; i < std::min(samples, (j + 1) * block_samples); ++i) {
                low = std::min(low, row[i]);
            }
            white[static_cast<std::size_t>((y - top) * blocks + j)] = low == 255 ? 1 : 0;
        }
    }
    const auto bare = [&](int y, int j) {
        for (int k = -reach; k <= reach; ++k) {
            const int r = std::clamp(y + k, top, bottom - 1) - top;
            for (int b = std::max(0, j - 1); b <= std::min(blocks - 1, j + 1); ++b) {
                if (white[static_cast<std::size_t>(r * blocks + b)] == 0) {
                    return false;
                }
            }
        }
        return true;
    };
    const int margin = reach * channels;
    scratch.resize(static_cast<std::size_t>(samples));
    smoothed.resize(static_cast<std::size_t>(samples));
    for (int y = first; y < end; ++y) {
        const std::uint8_t* own = row_at(y);
        std::uint8_t* out = result.ptr<std::uint8_t>(y);
        const std::uint8_t* around[5];
        for (int k = -reach; k <= reach; ++k) {
            around[k + reach] = row_at(y + k);
        }
        for (int j = 0; j < blocks; ++j) {
            const int from = j * block_samples;
            const int to = std::min(samples, from + block_samples);
            if (bare(y, j)) {
                std::copy(own + from, own + to, out + from);
                continue;
            }
            binomial_down(around, reach, std::max(0, from - margin), std::min(samples, to + margin),
                          scratch.data());
            binomial_across(scratch.data(), samples, channels, reach, from, to, smoothed.data());
            for (int i = from; i < to; ++i) {
                out[i] = std::min(own[i], smoothed[static_cast<std::size_t>(i)]);
            }
        }
    }
}

}  // namespace engine::document
