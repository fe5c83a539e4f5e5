#pragma once
// One full-size sample of the document route's working image against the paper under it,
// read from the background at reduced resolution: its grey, the paper's grey (B + 2G + R
// over 4 for colour) and the page's first decision on ink. For the measures taken on
// sampled rows and columns (the text's size, the blur).

#include <opencv2/core.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::document {

class InkSampler {
  public:
    // `is_ink[paper * 256 + value]`, non-zero for ink; `background` is the paper at
    // 1/`scale` resolution.
    InkSampler(const cv::Mat& work, const cv::Mat& background, int scale,
               const std::uint8_t* is_ink)
        : work_(work), background_(background), cn_(work.channels()), is_ink_(is_ink) {
        // Where each full-size row and column falls in the reduced background, worked out
        // once: a division per sample cost more than the rest of the test.
        reduced_row_.resize(static_cast<std::size_t>(work.rows));
        for (int y = 0; y < work.rows; ++y) {
            reduced_row_[static_cast<std::size_t>(y)] = y / scale;
        }
        reduced_offset_.resize(static_cast<std::size_t>(work.cols));
        for (int x = 0; x < work.cols; ++x) {
            reduced_offset_[static_cast<std::size_t>(x)] = cn_ * (x / scale);
        }
    }

    int value(int x, int y) const { return grey(work_.ptr<std::uint8_t>(y) + cn_ * x); }

    int paper(int x, int y) const {
        return grey(background_.ptr<std::uint8_t>(reduced_row_[static_cast<std::size_t>(y)]) +
                    reduced_offset_[static_cast<std::size_t>(x)]);
    }

    bool is_ink(int paper, int value) const { return is_ink_[paper * 256 + value] != 0; }

    bool operator()(int x, int y) const { return is_ink(paper(x, y), value(x, y)); }

  private:
    int grey(const std::uint8_t* p) const {
        return cn_ == 1 ? p[0] : (p[0] + 2 * p[1] + p[2] + 2) / 4;
    }

    const cv::Mat& work_;
    const cv::Mat& background_;
    int cn_;
    const std::uint8_t* is_ink_;
    std::vector<int> reduced_row_, reduced_offset_;
};

}  // namespace engine::document
