#pragma once
// Reducing an 8-bit image by a factor that does not divide its sides: each reduced pixel
// the mean of the source area under it, partly covered pixels weighted by their cover.

#include <opencv2/core.hpp>

namespace engine::document {

// The same pixels as cv::resize(image, out, size, 0, 0, cv::INTER_AREA), which it calls
// where the reduction is by whole factors, the samples are not 8-bit or `size` is not a
// reduction. Otherwise the library's weights, sums and rounding are reproduced in the
// same order of float operations, with the weights worked out once per reduced column
// instead of looked up per source sample, and spread over the engine's threads: the
// library's way keeps each sum in memory between its terms, and took 2 ms for a 5 MP
// page's grey and 4 ms for its colour.
cv::Mat area_reduced(const cv::Mat& image, cv::Size size);

}  // namespace engine::document
