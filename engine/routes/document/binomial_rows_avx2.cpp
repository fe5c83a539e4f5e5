// The line-following smoothing's row loop compiled for AVX2: 32 samples at a time.

#include "along_lines_kernel.h"
#include "binomial_rows.h"

namespace engine::document {

void along_lines_avx2(const std::uint8_t* const* rows, int channels, int from, int to,
                      std::uint8_t margin, std::uint8_t* out) {
    if (channels == 1) {
        along_lines_inner<1>(rows[0], rows[1], rows[2], rows[3], rows[4], from, to, margin, out);
    } else {
        along_lines_inner<3>(rows[0], rows[1], rows[2], rows[3], rows[4], from, to, margin, out);
    }
}

}  // namespace engine::document
