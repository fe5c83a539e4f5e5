#include "document_scale.h"

#include "document_background.h"

#include <algorithm>
#include <array>

namespace engine::document {

namespace {

// About this many rows and columns are read: plenty of runs, little of the page's time.
constexpr int sampled_lines = 192;
constexpr int max_run = 512;
// Fewer runs than this and the text's size is left to the frame.
constexpr std::uint64_t min_runs = 200;
constexpr int reduced_text_height = 8;  // a character's height in reduced pixels
constexpr int max_scale = 8;

using RunCounts = std::array<std::uint64_t, max_run + 1>;

// Ink or not at one full-size sample, against the coarse paper under it (grey levels:
// B + 2G + R over 4 for colour).
class InkSampler {
  public:
    InkSampler(const cv::Mat& work, const cv::Mat& coarse, int scale, const std::uint8_t* is_ink)
        : work_(work), coarse_(coarse), scale_(scale), cn_(work.channels()), is_ink_(is_ink) {}

    bool operator()(int x, int y) const {
        const std::uint8_t* v = work_.ptr<std::uint8_t>(y) + cn_ * x;
        const std::uint8_t* b = coarse_.ptr<std::uint8_t>(y / scale_) + cn_ * (x / scale_);
        const int value = cn_ == 1 ? v[0] : (v[0] + 2 * v[1] + v[2] + 2) / 4;
        const int paper = cn_ == 1 ? b[0] : (b[0] + 2 * b[1] + b[2] + 2) / 4;
        return is_ink_[paper * 256 + value] != 0;
    }

  private:
    const cv::Mat& work_;
    const cv::Mat& coarse_;
    int scale_, cn_;
    const std::uint8_t* is_ink_;
};

// Ink runs along one line of `length` samples, gaps up to `bridge` joined; runs that
// touch either end are cut by the frame and not counted.
template <class At>
void count_runs(int length, int bridge, int shortest, const At& ink_at, RunCounts& counts) {
    int start = -1, last_ink = -1;
    const auto close = [&] {
        const int run = last_ink - start + 1;
        if (start > 0 && run >= shortest && run <= max_run) {
            ++counts[static_cast<std::size_t>(run)];
        }
    };
    for (int i = 0; i < length; ++i) {
        if (!ink_at(i)) {
            continue;
        }
        if (start >= 0 && i - last_ink - 1 > bridge) {
            close();
            start = -1;
        }
        if (start < 0) {
            start = i;
        }
        last_ink = i;
    }
    if (start >= 0 && last_ink < length - 1) {
        close();
    }
}

std::uint64_t total(const RunCounts& counts) {
    std::uint64_t n = 0;
    for (const std::uint64_t c : counts) {
        n += c;
    }
    return n;
}

int commonest(const RunCounts& counts) {
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

int median(const RunCounts& counts) {
    const std::uint64_t half = (total(counts) + 1) / 2;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        seen += counts[i];
        if (seen >= half) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

}  // namespace

TextScale measure_text_scale(const cv::Mat& work, const cv::Mat& coarse, int scale,
                             const std::vector<std::uint8_t>& is_ink) {
    const InkSampler ink(work, coarse, scale, is_ink.data());
    const int row_step = std::max(1, work.rows / sampled_lines);
    const int column_step = std::max(1, work.cols / sampled_lines);

    RunCounts across{};
    for (int y = row_step / 2; y < work.rows; y += row_step) {
        count_runs(
            work.cols, 0, 1, [&](int x) { return ink(x, y); }, across);
    }
    TextScale text;
    if (total(across) < min_runs) {
        return text;
    }
    text.stroke_width = std::max(1, commonest(across));

    // Strokes of one character are joined, across its counters too; the gap between lines is
    // wider than this.
    const int bridge = std::max(4, 4 * text.stroke_width);
    RunCounts down{};
    for (int x = column_step / 2; x < work.cols; x += column_step) {
        count_runs(
            work.rows, bridge, 2 * text.stroke_width + 1, [&](int y) { return ink(x, y); }, down);
    }
    if (total(down) < min_runs / 4) {
        return text;
    }
    text.text_height = median(down);
    text.found = true;
    return text;
}

int background_scale_for(const TextScale& text, cv::Size size) {
    if (!text.found) {
        return background_scale(size);
    }
    return std::clamp(text.text_height / reduced_text_height, 2, max_scale);
}

int closing_size_for(const TextScale& text, int scale) {
    // A quarter more than a character, so that a glyph's box never holds the window.
    const int reduced = (text.text_height * 4 + scale - 1) / scale;
    return std::max(3, reduced) | 1;
}

}  // namespace engine::document
