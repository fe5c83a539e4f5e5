#include "document_edges.h"

#include "binomial_rows.h"

#include <algorithm>

namespace engine::document {

void soften_rows(const std::uint8_t* rows, int top, int bottom, int first, int end, int samples,
                 int channels, int reach, cv::Mat& result, std::vector<std::uint16_t>& scratch,
                 std::vector<std::uint8_t>& smoothed) {
    const auto row_at = [&](int y) {
        return rows + static_cast<std::size_t>(std::clamp(y, top, bottom - 1) - top) *
                          static_cast<std::size_t>(samples);
    };
    scratch.resize(static_cast<std::size_t>(samples));
    smoothed.resize(static_cast<std::size_t>(samples));
    for (int y = first; y < end; ++y) {
        const std::uint8_t* around[5];
        for (int k = -reach; k <= reach; ++k) {
            around[k + reach] = row_at(y + k);
        }
        binomial_down(around, reach, samples, scratch.data());
        binomial_across(scratch.data(), samples, channels, reach, smoothed.data());
        const std::uint8_t* own = row_at(y);
        std::uint8_t* out = result.ptr<std::uint8_t>(y);
        for (int i = 0; i < samples; ++i) {
            out[i] = std::min(own[i], smoothed[static_cast<std::size_t>(i)]);
        }
    }
}

}  // namespace engine::document
