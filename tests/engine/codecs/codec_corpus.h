#pragma once
// Image files of every format and layout the decoders meet, made by the tests: through
// OpenCV's writer where it writes the layout, otherwise through libpng, libtiff, libwebp's
// animation encoder or by hand.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace codec_corpus {

struct CorpusFile {
    std::string name;  // format_layout_size, usable as a test name
    std::vector<std::uint8_t> bytes;
};

// All files, each made once.
const std::vector<CorpusFile>& decode_corpus();
const CorpusFile& corpus_file(const std::string& name);
std::vector<std::string> corpus_names();
// The layout listed as `name` made at `size` (nothing for the few files kept as fixtures),
// for measuring the decoders on large images.
std::vector<CorpusFile> corpus_at(cv::Size size, const std::string& name);

// A TIFF of several pages, one per image, in order.
std::vector<std::uint8_t> multi_page_tiff(const std::vector<cv::Mat>& pages);

// C,M,Y,K (+ alpha) samples of `bits` 8 or 16 per sample, from 8-bit planes (`cmyka` has
// 4 or 5 channels); 16-bit samples are v * 257 + low, so their high byte is v.
std::vector<std::uint8_t> cmyk_tiff(const cv::Mat& cmyka, int bits);

// TIFF pages whose samples, photometric or subsampling the sample converters were not
// written for (each 24x16, one raw strip of random bytes).
std::vector<CorpusFile> hostile_tiffs();

// A run-length BMP (bpp 8: RLE8, 4: RLE4) of a colour palette whose pixel data is `runs`.
std::vector<std::uint8_t> rle_bmp(int width, int height, int bpp, bool top_down,
                                  const std::vector<std::uint8_t>& runs);

// A two-frame animated WebP, lossless, from two B,G,R,A images of the same size.
std::vector<std::uint8_t> animated_webp(const cv::Mat& first, const cv::Mat& second);

}  // namespace codec_corpus
