#include "engine/document_route.h"

#include "binomial_rows.h"
#include "document_background.h"
#include "document_blur.h"
#include "document_chroma.h"
#include "document_edges.h"
#include "document_finish.h"
#include "document_ink.h"
#include "document_scale.h"
#include "document_specks.h"
#include "document_stripes.h"
#include "document_tone.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

namespace {

using document::BackgroundRows;
using document::darkest_near;
using document::for_each_stripe;
using document::grey_of;
using document::PageHistogram;
using document::PageTones;
using document::RowBuffers;
using document::ToneTable;

// Smoothing of the grain: none, along the darkest line through each sample, 3x3 binomial or
// 5x5 binomial. Chosen from the grain measured on the raw page, in 1/16 grey levels.
enum class Smoothing { none, along_lines, binomial3, binomial5 };
constexpr int light_grain = 24;  // below 1.5 levels: clean enough to leave untouched
constexpr int heavy_grain = 64;  // from 4 levels on: the wider kernel
constexpr int min_stroke_for_binomial5 = 3;
constexpr int min_stroke_for_colour_smoothing = 4;
constexpr int hairline_grain_margin = 6;
// Statistics are taken on every k-th row, k chosen so that about 192 rows are read: plenty
// of samples on any page, a small part of the work on a large one.
constexpr int statistics_rows = 192;
constexpr int max_statistics_row_step = 16;

int statistics_row_step(int rows) {
    return std::clamp(rows / statistics_rows, 1, max_statistics_row_step);
}
constexpr int valley_reach = 2;  // rows on either side that keep_valley_cores reads

// The grain decides whether to smooth; thin strokes keep the narrower kernel, which cannot
// wash them out into the paper, and where their ink stands far enough above the grain they
// are smoothed along their own lines alone: even the narrow kernel spreads a one-pixel
// stroke over three pixels, and no smoothing leaves it broken at every dark grain. In black
// and white this holds for strokes up to two pixels wide too, whose spread the cut at half
// their depth would turn into ink a pixel wider on either side.
// Tones (colour, and small print in black and white) smooth strokes of four pixels and more
// only: they keep each sample's tone, so the grain cannot break a stroke there, while any
// kernel blurs narrower strokes into the gaps between them and the curve then darkens the
// blur into bold, closed counters.
Smoothing smoothing_for(int grain, const document::TextScale& text, bool ink_clears_grain,
                        bool ink_is_cut) {
    if (grain < light_grain) {
        return Smoothing::none;
    }
    if (!ink_is_cut && text.found && text.stroke_width < min_stroke_for_colour_smoothing) {
        return Smoothing::none;
    }
    if (ink_is_cut && text.found && text.stroke_width < min_stroke_for_binomial5 &&
        ink_clears_grain) {
        return Smoothing::along_lines;
    }
    if (grain < heavy_grain || (text.found && text.stroke_width < min_stroke_for_binomial5)) {
        return Smoothing::binomial3;
    }
    return Smoothing::binomial5;
}

// Whether the darkest ink lies this many grain deviations below the paper, in grey levels
// over the page's mean background.
bool ink_clears_grain(const PageTones& raw, const cv::Mat& background) {
    const cv::Scalar mean = cv::mean(background);
    int level = 0;
    for (int c = 0; c < background.channels(); ++c) {
        level += static_cast<int>(mean[c]);
    }
    level = std::max(1, level / std::max(1, background.channels()));
    const int depth = raw.paper - raw.solid_ink;  // ratio units
    return depth > 0 && depth >= hairline_grain_margin * raw.noise_at(level);
}

// The route's working image, always compact: grey for black-and-white or a grey source,
// else B,G,R (an alpha channel is dropped; a grey source in colour is widened only at the
// end, so it is smoothed and measured once instead of three times).
cv::Mat working_image(const cv::Mat& image, bool black_and_white) {
    switch (image.channels()) {
        case 1:
            return image;
        case 4: {
            cv::Mat out;
            cv::cvtColor(image, out, black_and_white ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGRA2BGR);
            return out;
        }
        default: {
            if (!black_and_white) {
                return image;
            }
            cv::Mat grey;
            cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
            return grey;
        }
    }
}

// One full-size row of the working image with its grain smoothed (binomial weights,
// edges replicated).
class SmoothedRows {
  public:
    // `line_margin`: how much lighter than a line the samples two away across it must be.
    SmoothedRows(const cv::Mat& work, Smoothing smoothing, int line_margin = 0)
        : src_(work), cn_(work.channels()), smoothing_(smoothing), line_margin_(line_margin) {}

    // `scratch` holds width * channels 16-bit sums between the two passes.
    void row(int y, std::uint8_t* out, std::vector<std::uint16_t>& scratch) const {
        const int n = src_.cols * cn_;
        if (smoothing_ == Smoothing::none) {
            const std::uint8_t* s = src_.ptr<std::uint8_t>(y);
            std::copy(s, s + n, out);
            return;
        }
        const int reach = smoothing_ == Smoothing::binomial3 ? 1 : 2;
        const std::uint8_t* rows[5];
        for (int k = -reach; k <= reach; ++k) {
            rows[k + reach] = src_.ptr<std::uint8_t>(std::clamp(y + k, 0, src_.rows - 1));
        }
        if (smoothing_ == Smoothing::along_lines) {
            document::binomial_along_lines(rows, n, cn_, line_margin_, out, cv::useOptimized());
            return;
        }
        scratch.resize(static_cast<std::size_t>(n));
        document::binomial_down(rows, reach, 0, n, scratch.data());
        document::binomial_across(scratch.data(), n, cn_, reach, 0, n, out);
    }

  private:
    const cv::Mat& src_;
    int cn_;
    Smoothing smoothing_;
    int line_margin_;
};

// Two grain deviations (grain in 1/16 levels): walls this much lighter than a sample are
// seldom the grain's doing.
int line_margin_for(int grain) {
    return grain / 8;
}

// The smoothed page as an image of its own.
cv::Mat smoothed_image(const SmoothedRows& values, cv::Size size, int channels,
                       const CancelToken* cancel) {
    cv::Mat out(size, CV_8UC(channels));
    for_each_stripe(size.height, cancel, [&](int first, int end, RowBuffers& b) {
        for (int y = first; y < end; ++y) {
            values.row(y, out.ptr<std::uint8_t>(y), b.scratch);
        }
    });
    return out;
}

// The histogram of every sample's ratio to its background, on every k-th row.
PageHistogram page_histogram(const SmoothedRows& values, const BackgroundRows& background,
                             cv::Size size, int used, const CancelToken* cancel) {
    PageHistogram total;
    std::mutex total_mutex;
    const std::uint16_t* ratios = document::ratio_table();
    const std::size_t n = static_cast<std::size_t>(size.width * used);
    const int step = statistics_row_step(size.height);
    for_each_stripe(size.height, cancel, [&](int first, int end, RowBuffers& b) {
        auto local = std::make_unique<PageHistogram>();
        b.values.resize(n);
        b.background.resize(n);
        for (int y = first; y < end; ++y) {
            if (y % step != 0) {
                continue;
            }
            values.row(y, b.values.data(), b.scratch);
            background.row(y, b.background.data());
            const std::uint8_t* bg = b.background.data();
            const std::uint8_t* v = b.values.data();
            for (std::size_t i = 0; i < n; ++i) {
                local->add(bg[i], ratios[bg[i] << 8 | v[i]]);
            }
        }
        // Sums of integers: the order in which stripes arrive does not matter.
        const std::lock_guard lock(total_mutex);
        total.merge(*local);
    });
    return total;
}

// Near white, a pixel's colour fades into its grey: from this tone of the grey up to white.
constexpr int colour_fade_from = 224;

// A colour row's tones, `pixels` B,G,R triples. A pixel whose grey is paper is paper in
// every channel: each channel's grain crosses the white point on its own, which left
// coloured speckle on paper where the light is weak and the grain large, while the grey of
// the three is three times steadier. For the same reason a pixel whose grey is nearly paper
// keeps only part of its colour, less the nearer it is to white: grain a little darker than
// the white point showed as pale dots of pure hue, while ink is darker and keeps its hue.
void colour_tone_row(const std::uint8_t* bg, const std::uint8_t* v, std::size_t pixels,
                     const std::uint8_t* lut, std::uint8_t* out) {
    constexpr int fade_span = 255 - colour_fade_from;
    for (std::size_t p = 0; p < 3 * pixels; p += 3) {
        const int grey_bg = grey_of(bg + p);
        const int grey_v = grey_of(v + p);
        const int grey = lut[grey_bg << 8 | grey_v];
        if (grey == 255) {
            out[p] = out[p + 1] = out[p + 2] = 255;
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            out[p + c] = lut[bg[p + c] << 8 | v[p + c]];
        }
        if (grey > colour_fade_from) {
            const int kept = 255 - grey;  // of fade_span
            for (std::size_t c = 0; c < 3; ++c) {
                const int tone = out[p + c];
                out[p + c] = static_cast<std::uint8_t>(
                    grey +
                    ((tone - grey) * kept + (tone >= grey ? fade_span / 2 : -fade_span / 2)) /
                        fade_span);
            }
        }
    }
}

// One row's tones: a grey row's entry for background `bg[i]` and value `v[i]`, into one
// channel or three equal ones; a colour row is toned pixel by pixel.
void tone_row(const std::uint8_t* bg, const std::uint8_t* v, std::size_t n, const std::uint8_t* lut,
              int used, int out_channels, std::uint8_t* out) {
    if (used == 3) {
        colour_tone_row(bg, v, n / 3, lut, out);
    } else if (out_channels == 1) {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = lut[bg[i] << 8 | v[i]];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t t = lut[bg[i] << 8 | v[i]];
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = t;
        }
    }
}

// Whether colour's tones take each pixel's colour from its neighbourhood (see
// steady_colour_rows). Print of 16 pixels and more does; small print keeps each pixel's
// own: steadied, the tune pages 800 wide read worse (a yellowed page 2.8 -> 22.2 % CER, a
// shadowed one 7.1 -> 22.9 %; summed over four tune halves 26.6 -> 27.9 %), while larger
// print reads the same (26.6 -> 26.8 %, jittered 27.8 -> 27.8 %).
enum class ColourGrain { kept, steadied };

// `used` channels in (1 or 3), `out_channels` out (1 for black and white, else 3).
cv::Mat apply_tones(const SmoothedRows& values, const BackgroundRows& background, cv::Size size,
                    int used, int out_channels, const ToneTable& table, int reach,
                    ColourGrain colour, const CancelToken* cancel) {
    cv::Mat result(size, CV_8UC(out_channels));
    const std::size_t n = static_cast<std::size_t>(size.width * used);
    const std::size_t out_n = static_cast<std::size_t>(size.width * out_channels);
    const bool steadies = used == 3 && colour == ColourGrain::steadied;
    const int toned_reach = reach + (steadies ? document::chroma_reach : 0);
    for_each_stripe(size.height, cancel, [&](int first, int end, RowBuffers& b) {
        // The stripe's tones with the fringe's reach of rows on either side, and the reach of
        // colour's steadying beyond them.
        const int top = std::max(0, first - reach);
        const int bottom = std::min(size.height, end + reach);
        const int toned_top = std::max(0, first - toned_reach);
        const int toned_bottom = std::min(size.height, end + toned_reach);
        b.values.resize(n);
        b.background.resize(n);
        b.finished.resize(static_cast<std::size_t>(toned_bottom - toned_top) * out_n);
        for (int y = toned_top; y < toned_bottom; ++y) {
            values.row(y, b.values.data(), b.scratch);
            background.row(y, b.background.data());
            tone_row(b.background.data(), b.values.data(), n, table.data(), used, out_channels,
                     b.finished.data() + static_cast<std::size_t>(y - toned_top) * out_n);
        }
        std::uint8_t* rows = b.finished.data() + static_cast<std::size_t>(top - toned_top) * out_n;
        if (steadies) {
            document::steady_colour_rows(b.finished.data(), toned_top, toned_bottom, top, bottom,
                                         size.width, rows, b.chroma);
        }
        document::soften_rows(rows, top, bottom, first, end, static_cast<int>(out_n), out_channels,
                              reach, result, b.scratch, b.fringe);
    });
    return result;
}

// The stripe's smoothed rows with `radius` rows on either side, and each one's row minima.
void stripe_rows(const SmoothedRows& values, int top, int bottom, int width, int radius,
                 RowBuffers& b) {
    const auto w = static_cast<std::size_t>(width);
    b.stripe.resize(static_cast<std::size_t>(bottom - top) * w);
    b.across.resize(b.stripe.size());
    for (int y = top; y < bottom; ++y) {
        const std::size_t at = static_cast<std::size_t>(y - top) * w;
        values.row(y, b.stripe.data() + at, b.scratch);
        document::row_minimum(b.stripe.data() + at, width, radius, b.across.data() + at);
    }
}

// Row `y` of the stripe in black and white, its paper in `b.background`: each sample read
// against the darkest value near it, or against its own depth where it is a valley's core,
// and faint hairline cores set black.
void ink_row_of_stripe(RowBuffers& b, int y, int top, int bottom, int width, int radius,
                       const document::InkEdges& edges, const document::ValleyRules& valleys,
                       std::uint8_t* out) {
    const auto w = static_cast<std::size_t>(width);
    darkest_near(b, y, top, bottom, width, radius, b.darkest.data());
    const std::uint8_t* around[2 * valley_reach + 1];
    for (int k = -valley_reach; k <= valley_reach; ++k) {
        const int r = std::clamp(y + k, top, bottom - 1);  // clamps at the page alone
        around[k + valley_reach] = b.stripe.data() + static_cast<std::size_t>(r - top) * w;
    }
    document::keep_valley_cores(around, b.background.data(), width, valleys, b.darkest.data(),
                                b.faint.data());
    document::ink_row(b.background.data(), b.stripe.data() + static_cast<std::size_t>(y - top) * w,
                      b.darkest.data(), w, edges, out);
    for (std::size_t i = 0; i < w; ++i) {
        out[i] = b.faint[i] != 0 ? 0 : out[i];
    }
}

cv::Mat apply_ink(const SmoothedRows& values, const BackgroundRows& background, cv::Size size,
                  int radius, const document::InkEdges& edges, const document::ValleyRules& valleys,
                  int reach, const CancelToken* cancel) {
    cv::Mat result(size, CV_8UC1);
    const auto w = static_cast<std::size_t>(size.width);
    for_each_stripe(size.height, cancel, [&](int first, int end, RowBuffers& b) {
        // The stripe's ink with the fringe's reach of rows on either side, each row read
        // against the darkest value within `radius` and the valleys two rows across.
        const int ink_top = std::max(0, first - reach);
        const int ink_bottom = std::min(size.height, end + reach);
        const int rows_around = std::max(radius, valley_reach);
        const int top = std::max(0, ink_top - rows_around);
        const int bottom = std::min(size.height, ink_bottom + rows_around);
        stripe_rows(values, top, bottom, size.width, radius, b);
        b.background.resize(w);
        b.darkest.resize(w);
        b.faint.resize(w);
        b.finished.resize(static_cast<std::size_t>(ink_bottom - ink_top) * w);
        for (int y = ink_top; y < ink_bottom; ++y) {
            background.row(y, b.background.data());
            ink_row_of_stripe(b, y, top, bottom, size.width, radius, edges, valleys,
                              b.finished.data() + static_cast<std::size_t>(y - ink_top) * w);
        }
        document::soften_rows(b.finished.data(), ink_top, ink_bottom, first, end, size.width, 1,
                              reach, result, b.scratch, b.fringe);
    });
    return result;
}

// Faint hairlines are kept for text of this height and more (and where the text's size could
// not be measured). In smaller text a faint valley is more often the ringing or the
// anti-aliasing of strokes a pixel or two apart (a compressed screenshot's small print) than
// a hairline printed thinner than a pixel.
constexpr int min_height_for_faint_hairlines = 16;

// Black and white cuts every pixel to ink or paper where its print is at least this high: a
// character then has pixels enough to draw its strokes apart. Smaller print keeps the soft
// tones that colour gives it, in grey, around the ink that the cut finds: a stroke thinner
// than two pixels, cut, turns both of the pixels it half covers black, and small characters
// came out bold and blotched, their strokes run together and whole lines lost to OCR.
constexpr int min_height_for_cut_ink = 16;

bool cuts_ink(const document::TextScale& text) {
    return !text.found || text.text_height >= min_height_for_cut_ink;
}

bool faint_hairlines_readable(const document::TextScale& text) {
    return !text.found || text.text_height >= min_height_for_faint_hairlines;
}

// The first decision on ink: below the page's threshold over each background.
std::vector<std::uint8_t> ink_decision_table(const PageTones& tones) {
    std::vector<std::uint8_t> table(256 * 256);
    const std::uint16_t* ratios = document::ratio_table();
    for (int bg = 0; bg < 256; ++bg) {
        const int threshold = tones.ink_threshold_at(bg);
        for (int v = 0; v < 256; ++v) {
            const auto i = static_cast<std::size_t>(bg * 256 + v);
            table[i] = ratios[i] < threshold ? 1 : 0;
        }
    }
    return table;
}

// Small print in black and white is drawn in tones (see tones_near_ink), and there its
// curve reaches black at the strokes' solid cores: at the ink's mean level, which in print
// this small is mostly part-covered edge pixels, every pixel that a thin stroke half covers
// came out black and thin faces twice as bold as printed (ink F-measure against the print
// 62-67 % on the tune pages 800 wide, 71-76 % so). Colour keeps the mean: drawn so, two of
// its yellowed small-print tune pages lost whole lines to OCR.
document::BlackPoint black_point_of_tones(const document::TextScale& text, int out_channels) {
    return out_channels == 1 && !cuts_ink(text) ? document::BlackPoint::solid_ink
                                                : document::BlackPoint::mean_ink;
}

// What the route measures on a page before it renders it: the paper's light, the grain and
// the text's size.
struct MeasuredPage {
    // `work`: the working image; `small`: its background, estimated as background_of asks.
    MeasuredPage(cv::Mat work_image, cv::Mat background_small, bool black_and_white,
                 const CancelToken* cancel)
        : work(std::move(work_image)),
          size(work.size()),
          channels(work.channels()),
          scale(document::background_scale(size)),
          small(std::move(background_small)),
          background(small, size),
          raw_histogram(page_histogram(SmoothedRows(work, Smoothing::none), background, size,
                                       channels, cancel)),
          raw_tones(document::measure_tones(raw_histogram)),
          grain(document::paper_grain(raw_histogram,
                                      document::paper_level(raw_histogram.all_bands()))),
          first_ink(ink_decision_table(raw_tones)),
          // The text's size sets how far the black-and-white decision looks for each
          // sample's ink, and the grain's smoothing in both styles; colour reads it for the
          // smoothing alone, which a clean page does not get at all.
          text(black_and_white || grain >= light_grain
                   ? document::measure_text_scale(work, small, scale, first_ink)
                   : document::TextScale{}),
          // A defocused page is sharpened after its grain is smoothed, in black and white:
          // its strokes then keep their printed width and small print's counters open.
          // Colour keeps the soft edges it was given.
          blur(black_and_white ? document::measure_edge_blur(work, small, scale, first_ink)
                               : document::EdgeBlur{}) {}

    cv::Mat work;
    cv::Size size;
    int channels;
    int scale;
    cv::Mat small;
    BackgroundRows background;
    PageHistogram raw_histogram;
    PageTones raw_tones;
    int grain;
    std::vector<std::uint8_t> first_ink;
    document::TextScale text;
    document::EdgeBlur blur;
};

// How a style estimates its working image's background.
document::BackgroundOf background_of(const cv::Mat& work, bool black_and_white) {
    return {work, document::background_scale(work.size()),
            black_and_white ? document::SteepFalls::as_estimated
                            : document::SteepFalls::to_the_dark_side};
}

// What a cut is for: the black-and-white result, or colour's guide to its faint strokes.
// The guide keeps every valley lighter than the ink beside it, lines or not: colour deepens
// only what it has drawn faint, and with the guide's lone bumps taken away its tune pages
// read worse (jittered CER 28.0 -> 29.3 % summed over four tune halves).
enum class CutUse { drawn, colour_guide };

// The page's samples as the cut or the tones read them: the working image with its grain
// smoothed row by row as it is read, or, where the page is defocused, smoothed and
// sharpened once into an image of its own; and the tones measured on those samples.
struct PageReading {
    Smoothing smoothing;  // what the reading asked for
    cv::Mat values;       // the working image, or the sharpened page
    Smoothing row_smoothing;
    int line_margin;
    PageTones tones;

    SmoothedRows rows() const { return SmoothedRows(values, row_smoothing, line_margin); }
};

Smoothing smoothing_of(const MeasuredPage& page, bool cut) {
    return smoothing_for(page.grain, page.text, ink_clears_grain(page.raw_tones, page.small), cut);
}

PageReading read_page(const MeasuredPage& page, Smoothing smoothing, const CancelToken* cancel) {
    const int line_margin = line_margin_for(page.grain);
    PageReading r{smoothing, page.work, smoothing, line_margin, {}};
    if (page.blur.blurred) {
        r.values = document::sharpen_defocus(
            smoothed_image(SmoothedRows(page.work, smoothing, line_margin), page.size,
                           page.channels, cancel),
            page.blur);
        r.row_smoothing = Smoothing::none;
    }
    r.tones = document::measure_tones(
        smoothing == Smoothing::none && !page.blur.blurred
            ? page.raw_histogram
            : page_histogram(r.rows(), page.background, page.size, page.channels, cancel));
    return r;
}

// The page with its ink cut (black and white) or in tones, into `out_channels`, from its
// reading.
cv::Mat render(const MeasuredPage& page, const PageReading& reading, bool cut, int out_channels,
               const CancelToken* cancel, CutUse use = CutUse::drawn,
               ColourGrain colour = ColourGrain::kept) {
    const SmoothedRows smoothed = reading.rows();
    const PageTones& tones = reading.tones;
    if (cut) {
        return apply_ink(smoothed, page.background, page.size, document::ink_radius(page.text),
                         document::ink_edges(tones),
                         document::valley_rules(tones, faint_hairlines_readable(page.text),
                                                use == CutUse::drawn),
                         document::fringe_reach, cancel);
    }
    return apply_tones(smoothed, page.background, page.size, page.channels, out_channels,
                       document::colour_table(tones, black_point_of_tones(page.text, out_channels)),
                       document::fringe_reach, colour, cancel);
}

cv::Mat render(const MeasuredPage& page, bool cut, int out_channels, const CancelToken* cancel,
               CutUse use = CutUse::drawn, ColourGrain colour = ColourGrain::kept) {
    return render(page, read_page(page, smoothing_of(page, cut), cancel), cut, out_channels, cancel,
                  use, colour);
}

}  // namespace

cv::Mat run_document_route(const cv::Mat& image, bool black_and_white, const CancelToken* cancel) {
    CV_Assert(image.depth() == CV_8U && !image.empty());
    if (!black_and_white) {
        // The cut first, and its page's measurements released before colour's are taken: the
        // route's peak memory is what bounds it on a large page. Small print, which colour
        // does not deepen, keeps only where the cut found ink.
        cv::Mat cut;
        std::optional<document::InkMap> ink;
        document::TextScale text;
        // Both styles' backgrounds at once: the grey's steps run beside the colour's.
        cv::Mat grey_work = working_image(image, true);
        const cv::Mat colour_work = working_image(image, false);
        std::vector<cv::Mat> backgrounds = document::estimate_backgrounds(
            {background_of(grey_work, true), background_of(colour_work, false)});
        {
            const MeasuredPage grey(std::move(grey_work), std::move(backgrounds[0]), true, cancel);
            text = grey.text;
            // Small print is not deepened, so its map comes from black and white's own cut,
            // the one its small print is whitened by: with the guide's, which keeps lone
            // valleys, the tune halves read worse (summed CER 26.6 -> 28.2 %, jittered
            // 27.8 -> 28.6 %).
            const bool deepens = cuts_ink(grey.text);
            cut = render(grey, true, 1, cancel, deepens ? CutUse::colour_guide : CutUse::drawn);
            ink.emplace(cut, cancel);
            if (!deepens) {
                cut.release();
            }
        }
        const MeasuredPage page(colour_work, std::move(backgrounds[1]), false, cancel);
        cv::Mat colour = document::whiten_colour_paper(
            render(page, false, 3, cancel, CutUse::drawn,
                   cut.empty() ? ColourGrain::kept : ColourGrain::steadied),
            *ink, cancel);
        if (!cut.empty()) {
            colour = document::deepen_faint_strokes(std::move(colour), std::move(cut), cancel);
        }
        document::clear_lone_specks(colour, text, cancel);
        return colour;
    }
    cv::Mat work = working_image(image, true);
    cv::Mat small = std::move(document::estimate_backgrounds({background_of(work, true)}).front());
    const MeasuredPage page(std::move(work), std::move(small), true, cancel);
    // The cut and the tones read the page alike unless their smoothings differ: a defocused
    // page is then sharpened, and its tones measured, once.
    PageReading reading = read_page(page, smoothing_of(page, true), cancel);
    cv::Mat cut = render(page, reading, true, 1, cancel);
    if (const Smoothing toned_smoothing = smoothing_of(page, false);
        toned_smoothing != reading.smoothing) {
        reading = read_page(page, toned_smoothing, cancel);
    }
    cv::Mat toned = render(page, reading, false, 1, cancel);
    reading.values.release();  // a sharpened page's memory, before the two are joined
    cv::Mat result = cuts_ink(page.text) ? document::grey_under_cut(std::move(toned), cut, cancel)
                                         : document::tones_near_ink(std::move(toned), cut, cancel);
    document::clear_lone_specks(result, page.text, cancel);
    return result;
}

}  // namespace engine
