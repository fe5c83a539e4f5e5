#pragma once
// The paper's own brightness under the text, for the document route.
//
// The light that falls on a page (lamp fall-off, a hand's shadow, vignetting, yellowed
// paper) changes slowly across it; the ink changes within a stroke. So the page is reduced
// by an integer factor, the ink is closed over (a grey closing fills every stroke narrower
// than the window with the paper beside it), what the closing filled wrongly is given back
// (a shadow's thin wedge where its edge meets the frame: a reconstruction from the body of
// the shadow), what survives is smoothed without carrying light across a shadow's edge, and
// the result is
// brought back to full size by bilinear interpolation in integers, one row at a time, so
// that no full-size background is ever held.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace engine::document {

// The reduction factor for an image of this size: about 1/500 of its longer side, 1 to 8.
int background_scale(cv::Size size);

// Where the light falls steeply, by more than a few levels from one reduced sample to the
// next: left as estimated, or each sample given the darkest level within one sample (plus
// those few levels). The reduction and the smoothing spread a hard shadow's edge over a
// sample or two while the picture's edge is a pixel wide, so the lit side's light is carried
// into the shadow: colour, which keeps every sample's tone, showed the rim as a grey line.
// Black and white cuts that rim away as too faint for ink, and the darker level, which also
// reaches the paper beside dense print, broke faint hairlines there.
enum class SteepFalls { as_estimated, to_the_dark_side };

// The paper's brightness at reduced resolution, one channel per channel of `image` (1 or
// 3 channels, 8-bit). Deterministic: integer arithmetic throughout.
cv::Mat estimate_background(const cv::Mat& image, int scale,
                            SteepFalls steep_falls = SteepFalls::as_estimated);

// Several pages' backgrounds at once (the grey and the colour of one page, say), the same
// as estimating each on its own: the steps that cannot be shared out within one channel
// run beside each other.
struct BackgroundOf {
    const cv::Mat& image;
    int scale;
    SteepFalls steep_falls;
};
std::vector<cv::Mat> estimate_backgrounds(const std::vector<BackgroundOf>& pages);

// Brings the reduced background back to a full-size grid of `full` pixels, row by row:
// the reduced rows are widened to full width once (a few hundred rows), and each full row
// is a blend of two of them, in 16-bit steps that vectorise. Both steps map pixel centres
// onto pixel centres.
class BackgroundRows {
  public:
    BackgroundRows(const cv::Mat& small, cv::Size full);

    // The background of full-size row `y`, channels interleaved as in `small`
    // (full.width * channels values).
    void row(int y, std::uint8_t* out) const;

  private:
    cv::Mat wide_;         // small.rows x full.width, the reduced rows widened
    std::vector<int> y0_;  // upper widened row per full row
    std::vector<int> wy_;  // weight of the lower row, 0..256
};

}  // namespace engine::document
