#pragma once
// Non-local-means denoising with a 7x7 template and a 21x21 search window, computing the
// same numbers as OpenCV's fastNlMeansDenoising / fastNlMeansDenoisingColored.

#include "engine/cancel_token.h"

#include <opencv2/core.hpp>

namespace engine {

// `src`: CV_8UC1 or CV_8UC2. Pixel-identical to cv::fastNlMeansDenoising(src, dst, h, 7, 21)
// (for two channels, to the library's internal two-channel call that the coloured
// denoiser makes on the a,b planes).
cv::Mat nlm_denoise(const cv::Mat& src, float h);

// `bgr`: CV_8UC3. Pixel-identical to cv::fastNlMeansDenoisingColored(bgr, dst, h, h_color, 7, 21).
// Taken by value: a caller that hands over its only reference lets the input be freed
// as soon as it has been converted, which lowers the peak memory of large photographs.
cv::Mat nlm_denoise_colored(cv::Mat bgr, float h, float h_color);

// Kernel choice, for tests and benchmarks. Every choice gives the same pixels.
enum class NlmSimd {
    best,      // the widest vector unit the running CPU offers
    portable,  // plain C++, any CPU
    avx2,
    avx512,
};

struct NlmOptions {
    int threads = 0;  // 0: one per hardware thread
    NlmSimd simd = NlmSimd::best;
    const CancelToken* cancel = nullptr;  // polled between tiles; throws Cancelled
};

// Whether `simd` can run on this CPU (and was built for it). `best` and `portable` always can.
bool nlm_simd_available(NlmSimd simd);

// The level `best` resolves to on this CPU.
NlmSimd nlm_best_simd();

// As above with an explicit kernel and thread count. Throws std::invalid_argument when the
// kernel asked for cannot run here.
cv::Mat nlm_denoise(const cv::Mat& src, float h, const NlmOptions& options);
cv::Mat nlm_denoise_colored(cv::Mat bgr, float h, float h_color, const NlmOptions& options);

}  // namespace engine
