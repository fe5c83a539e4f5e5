// PNG writing of our own: the filtered rows are deflated on all cores into one zlib stream
// (engine/parallel_zlib.h). Each row takes the filter whose output has the smallest sum of
// magnitudes, which picks "up" on the blank paper between text lines and "sub" or "paeth"
// across strokes. A grey image holding only 0 and 255 (a black-and-white result) is
// written as 1-bit grey: it decodes to the same 0 and 255.

#include "codec_formats.h"
#include "parallel_zlib.h"
#include "png_filter_costs.h"

#include "engine/platform.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace engine::codec {

namespace {

// The filters choose_filter weighs, by their PNG type byte ("average", type 3, is not one
// of them). Every one has its case in apply_filter.
enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, paeth = 4 };

struct Layout {
    int bit_depth;
    int colour_type;        // 0 grey, 2 RGB, 6 RGBA
    std::size_t row_bytes;  // without the filter byte
    int pixel_bytes;        // the filters' "bpp": at least one
};

bool is_binary(const cv::Mat& grey) {
    for (int y = 0; y < grey.rows; ++y) {
        const std::uint8_t* row = grey.ptr<std::uint8_t>(y);
        // 0 and 255 plus one are 1 and 0; every other value plus one is 2 or more.
        unsigned other = 0;
        for (int x = 0; x < grey.cols; ++x) {
            other |= static_cast<std::uint8_t>(row[x] + 1) >> 1;
        }
        if (other != 0) {
            return false;
        }
    }
    return true;
}

Layout layout_of(const cv::Mat& image, bool binary) {
    const std::size_t w = static_cast<std::size_t>(image.cols);
    switch (image.channels()) {
        case 1:
            return binary ? Layout{1, 0, (w + 7) / 8, 1} : Layout{8, 0, w, 1};
        case 3:
            return {8, 2, w * 3, 3};
        default:
            return {8, 6, w * 4, 4};
    }
}

// The image's row y in PNG order: bits packed MSB first, or R,G,B(,A); 8-bit grey rows
// are used where they lie (see filtered_rows).
void unfiltered_row(const cv::Mat& image, const Layout& layout, int y,
                    std::uint8_t* __restrict out) {
    const std::uint8_t* in = image.ptr<std::uint8_t>(y);
    const int w = image.cols;
    if (layout.bit_depth == 1) {
        int x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight pixels to a byte, the first in the top bit: one multiplication moves
            // each pixel's top bit to its place in the high byte.
            for (; x + 8 <= w; x += 8) {
                std::uint64_t v;
                std::memcpy(&v, in + x, 8);
                out[x >> 3] = static_cast<std::uint8_t>(
                    (((v >> 7) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
            }
        }
        if (x < w) {
            out[x >> 3] = 0;
        }
        for (; x < w; ++x) {
            out[x >> 3] |= static_cast<std::uint8_t>((in[x] >> 7) << (7 - (x & 7)));
        }
    } else if (layout.colour_type == 0) {
        std::memcpy(out, in, layout.row_bytes);
    } else if (image.channels() == 3) {
        rgb_from_bgr(in, static_cast<std::size_t>(w), out);
    } else if constexpr (std::endian::native == std::endian::little) {
        // B,G,R,A to R,G,B,A: swap the low and the third byte of each word.
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, in + 4 * x, 4);
            v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
            std::memcpy(out + 4 * x, &v, 4);
        }
    } else {
        for (int x = 0; x < w; ++x) {
            out[4 * x] = in[4 * x + 2];
            out[4 * x + 1] = in[4 * x + 1];
            out[4 * x + 2] = in[4 * x];
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
}

void apply_filter(Filter f, const std::uint8_t* __restrict cur, const std::uint8_t* __restrict prev,
                  std::size_t n, std::size_t bpp, std::uint8_t* __restrict out) {
    const std::size_t head = std::min(bpp, n);  // bytes with no left neighbour
    switch (f) {
        case none:
            std::memcpy(out, cur, n);
            break;
        case sub:
            std::memcpy(out, cur, head);
            for (std::size_t i = head; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(cur[i] - cur[i - bpp]);
            break;
        case up:
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
            break;
        case paeth:
            paeth_filter(cur, prev, n, bpp, out);
            break;
    }
}

// The filter whose output has the smallest sum of magnitudes, all measured in one pass;
// the earliest of equal ones.
Filter choose_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                     std::size_t bpp) {
    const FilterCosts costs = row_filter_costs(cur, prev, n, bpp);
    Filter best = none;
    unsigned best_cost = costs.none;
    const std::pair<Filter, unsigned> others[] = {
        {sub, costs.sub}, {up, costs.up}, {paeth, costs.paeth}};
    for (const auto& [f, c] : others) {
        if (c < best_cost) {
            best = f;
            best_cost = c;
        }
    }
    return best;
}

// Rows [first, last) as filter byte + filtered bytes. 8-bit grey rows are filtered where
// they lie in the image; the others are put in PNG order first.
void filtered_rows(const cv::Mat& image, const Layout& layout, int first, int last,
                   std::uint8_t* out) {
    const std::size_t n = layout.row_bytes;
    const auto bpp = static_cast<std::size_t>(layout.pixel_bytes);
    const bool in_place = layout.bit_depth == 8 && layout.colour_type == 0;
    std::vector<std::uint8_t> above(n, 0), row(in_place ? 0 : n);
    const std::uint8_t* prev = above.data();
    if (first > 0) {
        if (in_place) {
            prev = image.ptr<std::uint8_t>(first - 1);
        } else {
            unfiltered_row(image, layout, first - 1, above.data());
        }
    }
    for (int y = first; y < last; ++y, out += n + 1) {
        const std::uint8_t* cur = image.ptr<std::uint8_t>(y);
        if (!in_place) {
            unfiltered_row(image, layout, y, row.data());
            cur = row.data();
        }
        const Filter best = choose_filter(cur, prev, n, bpp);
        out[0] = best;
        apply_filter(best, cur, prev, n, bpp, out + 1);
        if (in_place) {
            prev = cur;
        } else {
            std::swap(above, row);
            prev = above.data();
        }
    }
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// An IDAT chunk holding one part of the zlib stream; its checksum joins the part's own,
// taken on the thread that deflated it.
void put_idat(std::vector<std::uint8_t>& png, const ByteBlock& part) {
    if (part.size > 0x7FFFFFFF) {
        throw std::length_error("PNG chunk too large");
    }
    put_u32(png, static_cast<std::uint32_t>(part.size));
    const char* type = "IDAT";
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), part.data.get(), part.data.get() + part.size);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    put_u32(png, static_cast<std::uint32_t>(
                     crc32_combine(crc, part.crc32, static_cast<z_off_t>(part.size))));
}

}  // namespace

std::vector<std::uint8_t> encode_png(const cv::Mat& image) {
    const bool binary = image.channels() == 1 && is_binary(image);
    const Layout layout = layout_of(image, binary);
    const std::size_t row_bytes = layout.row_bytes + 1;
    // Room for what a photographed page deflates to (four fifths of its rows at most):
    // the parts are copied in as they come, while later ones are still being deflated,
    // and the vector grows in the rare case that the rows compress less.
    const std::size_t raw = static_cast<std::size_t>(image.rows) * row_bytes;
    const std::size_t room = 8 + 25 + 12 + raw - raw / 8 + 64 * 1024;
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(room);
    advise_huge_pages(png.data(), room);  // a fresh 12 MP file: 7,000 faults of 4 KB
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(image.cols));
    put_u32(ihdr, static_cast<std::uint32_t>(image.rows));
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(layout.bit_depth),
                             static_cast<std::uint8_t>(layout.colour_type), 0, 0, 0});
    put_chunk(png, "IHDR", ihdr.data(), ihdr.size());
    // One IDAT per deflated piece.
    parallel_zlib_compress(
        image.rows, row_bytes,
        [&](int first, int last, std::uint8_t* out) {
            filtered_rows(image, layout, first, last, out);
        },
        ZlibSettings{1, Z_RLE}, [&](ByteBlock part) { put_idat(png, part); });
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

}  // namespace engine::codec
