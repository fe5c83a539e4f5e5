#pragma once
// The paper's own brightness under the text, for the document route.
//
// The light that falls on a page (lamp fall-off, a hand's shadow, vignetting, yellowed
// paper) changes slowly across it; the ink changes within a stroke. So the page is reduced
// by an integer factor, the ink is closed over (a grey closing fills every stroke narrower
// than the window with the paper beside it), what survives is smoothed, and the result is
// brought back to full size by bilinear interpolation in integers, one row at a time, so
// that no full-size background is ever held.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace engine::document {

// The reduction factor for an image of this size: about 1/500 of its longer side, 1 to 8.
int background_scale(cv::Size size);

// The paper's brightness at reduced resolution, one channel per channel of `image` (1 or
// 3 channels, 8-bit). Deterministic: integer arithmetic throughout.
cv::Mat estimate_background(const cv::Mat& image, int scale);

// Brings the reduced background back to a full-size grid of `full` pixels, row by row.
class BackgroundRows {
  public:
    BackgroundRows(const cv::Mat& small, cv::Size full);

    // The two widened reduced rows that the last full row was made from; consecutive full
    // rows mostly share them, so one cursor per thread saves most of the work.
    struct Cursor {
        int upper_row = -1;
        std::vector<std::uint16_t> upper, lower;
    };

    // The background of full-size row `y`, channels interleaved as in `small`
    // (full.width * channels values).
    void row(int y, std::uint8_t* out, Cursor& cursor) const;

  private:
    // Horizontal interpolation of one reduced row to full width, in 1/256 steps.
    void widen(int small_row, std::uint16_t* out) const;

    cv::Mat small_;
    cv::Size full_;
    std::vector<int> x0_;       // left source column per full column
    std::vector<int> wx_;       // weight of the right column, 0..256
    std::vector<int> y0_;       // upper source row per full row
    std::vector<int> wy_;       // weight of the lower row, 0..256
};

}  // namespace engine::document
