/*
 * Copies 8-bit OpenCV images into newly allocated Leptonica images of 1, 8 or 32 bits per pixel.
 * The public functions check the depth, allocate through create_pix and fill the pixels row by
 * row. Ownership stays in a PixPtr throughout, so an exception on the way frees the image.
 */
#include "pix_image.h"

#include "engine/image_codec.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <new>

namespace run {

namespace {

// The first level that counts as white: 127 sets a black bit, 128 does not.
constexpr int mid_grey = 128;

PixPtr create_pix(const cv::Mat& image, int depth) {
    Pix* pix = pixCreate(image.cols, image.rows, depth);
    // pixCreate reports failure by returning null, which must not reach the pixel loops.
    if (pix == nullptr) {
        throw std::bad_alloc();
    }
    return PixPtr(pix);
}

void copy_grey(const cv::Mat& image, Pix* pix) {
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        // Rows are padded to whole 32-bit words, so the line start comes from wpl and not from the
        // width. The cast widens y before the product can overflow an int.
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < image.cols; ++x) {
            // The macro places the byte by its position in the word, which a plain byte copy would
            // get wrong on little-endian machines.
            SET_DATA_BYTE(line, x, row[x]);
        }
    }
}

void copy_colour(const cv::Mat& image, Pix* pix) {
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const int step = image.channels();
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.ptr<std::uint8_t>(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < image.cols; ++x) {
            // The step is the channel count, so a fourth channel is skipped over and never read.
            const std::uint8_t* bgr = row + static_cast<std::ptrdiff_t>(x) * step;
            l_uint32 pixel = 0;
            composeRGBPixel(bgr[2], bgr[1], bgr[0], &pixel);
            line[x] = pixel;
        }
    }
}

}  // namespace

void PixDeleter::operator()(Pix* pix) const noexcept {
    // pixDestroy takes the pointer's address and nulls it; here that is only the local parameter.
    pixDestroy(&pix);
}

PixPtr pix_from_mat(const cv::Mat& image) {
    CV_Assert(image.depth() == CV_8U);
    if (image.channels() == 1) {
        PixPtr pix = create_pix(image, 8);
        copy_grey(image, pix.get());
        return pix;
    }
    PixPtr pix = create_pix(image, 32);
    copy_colour(image, pix.get());
    return pix;
}

PixPtr one_bit_pix_from_mat(const cv::Mat& image) {
    CV_Assert(image.depth() == CV_8U);
    const cv::Mat grey = engine::grey_of(image);
    PixPtr pix = create_pix(grey, 1);
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* row = grey.ptr<std::uint8_t>(y);
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < grey.cols; ++x) {
            // pixCreate clears the image, so light pixels need no write.
            if (row[x] < mid_grey) {
                SET_DATA_BIT(line, x);  // Leptonica's 1 is black
            }
        }
    }
    return pix;
}

}  // namespace run
