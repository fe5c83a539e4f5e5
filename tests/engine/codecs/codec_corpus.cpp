/*
 * Makes encoded image files in memory as input for decoder tests, through OpenCV, libpng, libtiff
 * and libwebp or byte by byte for BMP. make_corpus pairs each name with a maker and runs the
 * makers that are wanted; the full set is built once and shared by decode_corpus, corpus_file and
 * corpus_names. Generated pixels and palettes come from fixed seeds, so a name stands for the same
 * content from run to run. TIFF data takes a detour through a temporary file, which must be closed
 * before it is read back and removed. The functions after the corpus build special cases from the
 * same helpers: several pages, CMYK, odd TIFF layouts, given BMP runs and animation.
 */
#include "codec_corpus.h"

#include "engine/file_io.h"
#include "support/test_support.h"

#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace codec_corpus {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The extension chooses OpenCV's encoder. A refused image throws instead of giving an empty file
// that would fail later in some decoder.
Bytes imencode(const std::string& ext, const cv::Mat& image, const std::vector<int>& params = {}) {
    Bytes bytes;
    if (!cv::imencode(ext, image, bytes, params)) {
        throw std::runtime_error("imencode failed for " + ext);
    }
    return bytes;
}

// Fills the full range of the type; for integers the upper bound is exclusive, so 256 allows 255.
// Float values run from -0.25 to 1.25, so some lie outside 0 to 1 on both sides.
cv::Mat noise(cv::Size size, int type, unsigned seed) {
    cv::Mat m(size, type);
    cv::RNG rng(seed);
    if (CV_MAT_DEPTH(type) == CV_32F) {
        rng.fill(m, cv::RNG::UNIFORM, -0.25, 1.25);
    } else {
        rng.fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
    }
    return m;
}

// A page with text-like strokes: JPEG and lossy WebP are made from it, not from noise.
cv::Mat page(cv::Size size, int channels) {
    return test_support::make_text_page(size.width, size.height, channels, 9);
}

// ---- PNG through libpng: every colour type, depth, transparency and interlacing ----

struct PngLayout {
    int colour_type;
    int depth;
    bool interlaced;
    // Adds a tRNS chunk: alpha values for a palette, or one colour that counts as transparent for
    // grey and RGB.
    bool transparency;
};

// libpng calls this for each piece of output; the pointer is the `out` that make_png hands to
// png_set_write_fn.
void png_to_vector(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Writes the chunks in the order PNG demands: header, palette, transparency, then pixels. The rows
// are random bytes in the file's own packed form, so no conversion by libpng stands between them
// and the file.
Bytes make_png(int w, int h, const PngLayout& shape, unsigned seed) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a fatal error by jumping back here. The structs
    // are freed and the error becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &out, png_to_vector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), shape.depth,
                 shape.colour_type, shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::mt19937 rng(seed);
    // Largest sample value at this depth: 1 for one bit, 255 for eight, 65535 for sixteen.
    const int max = (1 << shape.depth) - 1;
    std::vector<png_color> palette(256);
    std::vector<png_byte> alphas(256);
    // Drawn for every colour type, needed or not, so the row bytes begin at the same point of the
    // random sequence for a given seed.
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(rng()),
                                                static_cast<png_byte>(rng()),
                                                static_cast<png_byte>(rng())};
        alphas[static_cast<std::size_t>(i)] = static_cast<png_byte>(rng());
    }
    if (shape.colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), 1 << shape.depth);
        if (shape.transparency) {
            // Half the palette gets an alpha value: 8 of 16 entries at depth 4. PNG counts the
            // entries left out as opaque, so both kinds occur.
            png_set_tRNS(png, info, alphas.data(), 1 << (shape.depth - 1), nullptr);
        }
    } else if (shape.transparency) {
        // The key is scaled to the depth so that it fits a sample: at depth 8 it is 85, 51, 36 for
        // RGB. Grey images use the grey value alone, 85.
        png_color_16 key{};
        key.gray = static_cast<png_uint_16>(max / 3);
        key.red = static_cast<png_uint_16>(max / 3);
        key.green = static_cast<png_uint_16>(max / 5);
        key.blue = static_cast<png_uint_16>(max / 7);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Asked for after the header is set, because it depends on width, depth and colour type: 19
    // pixels of one bit take 3 bytes, with padding bits at the end.
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<Bytes> rows(static_cast<std::size_t>(h), Bytes(row_bytes));
    for (auto& row : rows) {
        for (auto& b : row) {
            b = static_cast<std::uint8_t>(rng());
        }
    }
    // Random RGB pixels would hardly hit the key, so one is planted in the top left corner to give
    // the decoder a transparent pixel.
    if (shape.transparency && shape.colour_type == PNG_COLOR_TYPE_RGB && shape.depth == 8) {
        rows[0][0] = static_cast<std::uint8_t>(max / 3);  // one pixel of the key colour
        rows[0][1] = static_cast<std::uint8_t>(max / 5);
        rows[0][2] = static_cast<std::uint8_t>(max / 7);
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    // png_write_image takes all rows at once and makes the Adam7 passes itself, so interlaced and
    // plain layouts share this call.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- TIFF through libtiff ----

struct TiffLayout {
    std::uint16_t photometric;
    std::uint16_t bits;
    std::uint16_t samples;
    std::uint16_t extra = 0;  // extra samples (alpha)
    bool tiled = false;
    // Stores each sample in a plane of its own instead of interleaving the samples of a pixel.
    bool separate = false;
    bool palette = false;
    std::uint16_t compression = COMPRESSION_NONE;
};

// Call it after TIFFClose, when the file is complete. The temporary file is gone once its bytes
// are in memory.
Bytes read_back(const fs::path& p) {
    Bytes bytes = engine::read_file(p);
    fs::remove(p);
    return bytes;
}

// The counter separates files within one process, the random number those of test processes
// running side by side.
fs::path temp_tiff_path() {
    static int counter = 0;
    return fs::temp_directory_path() /
           ("text-clarity-corpus-" + std::to_string(std::random_device{}()) + "-" +
            std::to_string(counter++) + ".tiff");
}

// Writes one page and closes its directory, so calling it again on the same handle appends a page.
// `samples` holds packed rows, or whole planes one after the other when `separate` is set, and
// must cover all of them; its length isn't checked.
void write_page(TIFF* t, int w, int h, const TiffLayout& s, const Bytes& samples) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (s.extra > 0) {
        // The array names one kind, so `extra` may be at most 1; libtiff reads as many entries as
        // it is told.
        const std::uint16_t kinds[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, s.extra, kinds);
    }
    if (s.palette) {
        // The map has 256 entries per channel, as eight-bit indices need. TIFF colour maps are 16
        // bits wide, and multiplying by 257 stretches 0..255 exactly to 0..65535.
        std::vector<std::uint16_t> r(256), g(256), b(256);
        for (int i = 0; i < 256; ++i) {
            r[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 257);
            g[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((255 - i) * 257);
            b[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i * 7 % 256) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const std::size_t planes = s.separate ? s.samples : 1;
    const std::size_t plane_samples = s.separate ? 1 : s.samples;
    // Rows are rounded up to whole bytes: 21 one-bit pixels take 3 bytes, and 21 pixels of three
    // 16-bit samples take 126.
    const std::size_t row_bytes = (static_cast<std::size_t>(w) * plane_samples * s.bits + 7) / 8;
    // Tiles are written for interleaved samples of whole bytes; `separate` or depths below 8 don't
    // fit this branch. TIFF wants tile sides in multiples of 16.
    if (s.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // The tile size is known to libtiff only after both tile tags are set.
        Bytes tile(static_cast<std::size_t>(TIFFTileSize(t)));
        const std::size_t pixel_bytes = plane_samples * s.bits / 8;
        for (int ty = 0; ty < h; ty += 16) {
            for (int tx = 0; tx < w; tx += 16) {
                // Cleared for each tile, so the part beyond the image edge holds zeros and not
                // pixels of the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (int r = 0; r < 16 && ty + r < h; ++r) {
                    // At width 21 the second tile has 5 columns of image; the other 11 stay zero.
                    const int cols = std::min(16, w - tx);
                    std::memcpy(tile.data() + static_cast<std::size_t>(r) * 16 * pixel_bytes,
                                samples.data() + static_cast<std::size_t>(ty + r) * row_bytes +
                                    static_cast<std::size_t>(tx) * pixel_bytes,
                                static_cast<std::size_t>(cols) * pixel_bytes);
                }
                TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx),
                              static_cast<std::uint32_t>(ty), 0, 0);
            }
        }
    } else {
        // Five rows a strip split a page of 9 rows into strips of 5 and 4, so the decoder has to
        // cross a strip border and handle a short last strip.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        for (std::size_t plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < h; ++y) {
                // TIFFWriteScanline takes a buffer it may change, so each row is copied out of the
                // const samples. Row y of a plane starts after all rows of the planes before it.
                Bytes row(samples.begin() +
                              static_cast<std::ptrdiff_t>((plane * static_cast<std::size_t>(h) +
                                                           static_cast<std::size_t>(y)) *
                                                          row_bytes),
                          samples.begin() +
                              static_cast<std::ptrdiff_t>((plane * static_cast<std::size_t>(h) +
                                                           static_cast<std::size_t>(y) + 1) *
                                                          row_bytes));
                TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y),
                                  static_cast<std::uint16_t>(plane));
            }
        }
    }
    TIFFWriteDirectory(t);
}

Bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<std::uint8_t>(rng());
    }
    return b;
}

Bytes make_tiff(int w, int h, const TiffLayout& s, unsigned seed) {
    const fs::path p = temp_tiff_path();
    TIFF* t = TIFFOpen(p.c_str(), "w");
    // A generous estimate, doubled below: write_page takes what it needs from the front. Too few
    // bytes would make it read past the end.
    const std::size_t row_bytes =
        (static_cast<std::size_t>(w) * s.samples * s.bits + 7) / 8 + (s.separate ? 8 : 0);
    write_page(t, w, h, s, random_bytes(row_bytes * static_cast<std::size_t>(h) * 2, seed));
    TIFFClose(t);
    return read_back(p);
}

// A page of `layout` written as one raw strip of libtiff's own strip size, whatever the
// samples and the photometric say: libtiff writes what the decoder must then cope with.
struct RawTiffLayout {
    // These values go into the tags as given, with no check that they suit each other.
    std::uint16_t photometric;
    std::uint16_t bits;
    std::uint16_t samples;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t subsampling = 1;  // YCbCr, both directions
};

Bytes make_raw_tiff(int w, int h, const RawTiffLayout& s, unsigned seed) {
    const fs::path p = temp_tiff_path();
    TIFF* t = TIFFOpen(p.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sample_format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip covers the full height, so strip 0 is the whole image.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(h));
    // Must come before TIFFStripSize, which depends on it. At 22x10 with three 8-bit samples and
    // 2x2 subsampling there are 11 x 5 blocks of 6 bytes, 330 in all instead of 660.
    if (s.subsampling > 1) {
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, s.subsampling, s.subsampling);
    }
    const tmsize_t size = TIFFStripSize(t);
    Bytes strip = random_bytes(static_cast<std::size_t>(size), seed);
    TIFFWriteEncodedStrip(t, 0, strip.data(), size);
    TIFFWriteDirectory(t);
    TIFFClose(t);
    return read_back(p);
}

// ---- BMP by hand ----

struct BmpLayout {
    int bpp;
    // Goes into the header unchanged: 3 adds the masks, while the run-length makers pass 1 for 8
    // bits and 2 for 4 bits.
    std::uint32_t compression = 0;
    bool grey_palette = false;
    // Written as a negative height, BMP's mark for rows stored from the top.
    bool top_down = false;
    std::uint32_t masks[3] = {0, 0, 0};  // R, G, B for bit fields
};

// Writes the value lowest byte first, as BMP wants: 0x0102 becomes 02 01 00 00. The four bytes
// must exist already.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Puts headers, masks and palette in front of `pixel_data`, which is copied unchecked; row padding
// or run encoding is the caller's work.
Bytes make_bmp(int w, int h, const BmpLayout& s, const Bytes& pixel_data, unsigned seed) {
    const bool masks = s.compression == 3;
    const std::size_t colours = s.bpp <= 8 ? (1u << s.bpp) : 0;
    // Where the pixels start: 14 bytes of file header, 40 of image header, then masks and palette.
    // At 4 bits without masks that is 54 + 16 * 4 = 118.
    const std::size_t offset = 14 + 40 + (masks ? 12 : 0) + colours * 4;
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, static_cast<std::uint32_t>(offset));
    put32(b, 14, 40);
    put32(b, 18, static_cast<std::uint32_t>(w));
    put32(b, 22, static_cast<std::uint32_t>(s.top_down ? -h : h));
    b[26] = 1;
    b[28] = static_cast<std::uint8_t>(s.bpp);
    put32(b, 30, s.compression);
    if (masks) {
        for (int i = 0; i < 3; ++i) {
            put32(b, 54 + 4 * static_cast<std::size_t>(i), s.masks[i]);
        }
    }
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < colours; ++i) {
        // Entries are blue, green, red and a fourth byte that stays 0. They follow the masks when
        // there are any.
        std::uint8_t* e = &b[14 + 40 + (masks ? 12 : 0) + 4 * i];
        if (s.grey_palette) {
            e[0] = e[1] = e[2] = static_cast<std::uint8_t>(rng());
        } else {
            e[0] = static_cast<std::uint8_t>(rng());
            e[1] = static_cast<std::uint8_t>(rng());
            e[2] = static_cast<std::uint8_t>(rng());
        }
    }
    b.insert(b.end(), pixel_data.begin(), pixel_data.end());
    // The file size goes in last, once the pixel data has been added.
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

Bytes make_plain_bmp(int w, int h, const BmpLayout& s, unsigned seed) {
    // Rows are padded to four bytes: 19 pixels of 24 bits are 57 bytes and take 60, while 19 of
    // one bit take 4.
    const std::size_t stride =
        ((static_cast<std::size_t>(w) * static_cast<std::size_t>(s.bpp) + 31) / 32) * 4;
    // The pixels use the next seed, so they don't repeat the palette's random sequence.
    return make_bmp(w, h, s, random_bytes(stride * static_cast<std::size_t>(h), seed + 1), seed);
}

// ---- run-length BMP by hand ----

// Stored rows of palette indices with the runs an encoder meets: one colour repeated, two
// alternating (one run in 4 bits), and indices with no pattern.
std::vector<Bytes> run_rows(int w, int h, int bpp, unsigned seed) {
    std::mt19937 rng(seed);
    const int colours = 1 << bpp;
    std::vector<Bytes> rows(static_cast<std::size_t>(h));
    for (Bytes& row : rows) {
        while (row.size() < static_cast<std::size_t>(w)) {
            const auto a = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours));
            const auto b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(colours));
            // 0 repeats one colour, 1 alternates two, 2 draws each pixel afresh. Stretches are 1
            // to 8 pixels long and the last is cut at the row's width.
            const auto kind = static_cast<unsigned>(rng() % 3);
            const auto length = static_cast<unsigned>(1 + rng() % 8);
            for (unsigned i = 0; i < length && row.size() < static_cast<std::size_t>(w); ++i) {
                row.push_back(kind == 0   ? a
                              : kind == 1 ? (i % 2 == 0 ? a : b)
                                          : static_cast<std::uint8_t>(
                                                rng() % static_cast<unsigned>(colours)));
            }
        }
    }
    return rows;
}

// How many pixels from `x` repeat the pattern a, b, a, b... (a run in either depth; in 8
// bits a and b must be the same).
std::size_t pattern_length(const Bytes& row, std::size_t x, std::size_t end, int bpp) {
    // Stops at 255 because a run's length is stored in one byte. In 8 bits, 7 7 7 3 gives 3. In 4
    // bits the pixel at n is compared with the first or second by parity, so 1 2 1 2 3 gives 4,
    // and two pixels already form a run.
    std::size_t n = 1;
    while (x + n < end && n < 255 && row[x + n] == row[x + (bpp == 8 ? 0 : n % 2)]) {
        ++n;
    }
    return n;
}

// Pixels x..end of a row as encoded runs and literal (absolute) runs.
void encode_segment(const Bytes& row, std::size_t x, std::size_t end, int bpp, Bytes& out) {
    while (x < end) {
        const std::size_t run = pattern_length(row, x, end, bpp);
        // A literal run needs at least three pixels: after a zero byte, the counts 0, 1 and 2 mean
        // end of line, end of image and move. A remainder of one or two pixels is therefore
        // written as encoded runs even if nothing repeats.
        if (run >= 3 || end - x < 3) {
            const std::size_t n = std::min(run, end - x);
            out.push_back(static_cast<std::uint8_t>(n));
            // In 4 bits one byte holds the two alternating colours, the first in the high half: 3
            // and 5 give 0x35.
            out.push_back(
                bpp == 8 ? row[x]
                         : static_cast<std::uint8_t>((row[x] << 4) | (n > 1 ? row[x + 1] : 0)));
            x += n;
            continue;
        }
        // The literal run grows until a run of three or more begins. In 8 bits, 1 2 3 4 4 4
        // becomes 0 3 1 2 3 and a padding 0, then 3 4.
        std::size_t n = 3;
        while (x + n < end && n < 255 && pattern_length(row, x + n, end, bpp) < 3) {
            ++n;
        }
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(n));
        const std::size_t start = out.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (bpp == 8) {
                out.push_back(row[x + i]);
            } else if (i % 2 == 0) {
                // The first pixel of a pair opens a new byte in its high half; the next one fills
                // the low half of that byte.
                out.push_back(static_cast<std::uint8_t>(row[x + i] << 4));
            } else {
                out.back() = static_cast<std::uint8_t>(out.back() | row[x + i]);
            }
        }
        // Counted from the start of the literal data: three 8-bit pixels need a padding byte,
        // three 4-bit pixels fill two bytes and need none.
        if ((out.size() - start) % 2 != 0) {
            out.push_back(0);  // literal runs end on a 16-bit boundary
        }
        x += n;
    }
}

// Every row ends with an end-of-line mark, the last one with end-of-image instead when
// `end_mark_only`; with `move_at_row` >= 0 that row stops at a third of its width and a
// move of five pixels right and one row down goes on in the next.
Bytes rle_pixels(const std::vector<Bytes>& rows, int bpp, bool end_mark_only, int move_at_row) {
    Bytes out;
    const std::size_t w = rows[0].size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t from = 0;
        // The row must have one after it, and its width must leave room for the move. At width 23
        // the row stops after 7 pixels and the next goes on at 7 + 5 = 12, so the pixels between
        // are not coded at all.
        if (static_cast<int>(r) == move_at_row) {
            encode_segment(rows[r], 0, w / 3, bpp, out);
            out.insert(out.end(), {0, 2, 5, 1});
            from = w / 3 + 5;
            // The outer loop must not visit the next row again, since its remainder is encoded
            // right below.
            ++r;
        }
        encode_segment(rows[r], from, w, bpp, out);
        const bool last = r + 1 == rows.size();
        // 0 0 ends a line and 0 1 ends the image. Without `end_mark_only` the last row gets both,
        // the second of them after the loop.
        out.insert(out.end(), {0, static_cast<std::uint8_t>(last && end_mark_only ? 1 : 0)});
    }
    if (!end_mark_only) {
        out.insert(out.end(), {0, 1});
    }
    return out;
}

struct RleLayout {
    int bpp;
    bool grey_palette = false;
    bool top_down = false;
    bool end_mark_only = false;
    // Index in stored order of the row that is broken off by a move; -1 for none.
    int move_at_row = -1;
};

Bytes make_rle_bmp(int w, int h, const RleLayout& s, unsigned seed) {
    const Bytes pixels =
        rle_pixels(run_rows(w, h, s.bpp, seed + 1), s.bpp, s.end_mark_only, s.move_at_row);
    // The compression code has to match the depth the runs were encoded for: 1 for 8 bits, 2 for 4
    // bits.
    return make_bmp(w, h, {s.bpp, s.bpp == 8 ? 1u : 2u, s.grey_palette, s.top_down}, pixels, seed);
}

// The makers above at a size.
template <class Layout>
Bytes sized(Bytes (*make)(int, int, const Layout&, unsigned), cv::Size size, const Layout& shape,
            unsigned seed) {
    return make(size.width, size.height, shape, seed);
}

// A layout of a corpus file and the name it is listed under.
template <class Layout>
struct Named {
    const char* name;
    Layout shape;
};

// Every layout at its listed size, or all at `size` (then without the files kept as
// fixtures, which have one size); only the one named `only` when it is given.
std::vector<CorpusFile> make_corpus(std::optional<cv::Size> size,
                                    const std::optional<std::string>& only = std::nullopt) {
    // `size` replaces the listed size when given, but names stay as they are: a file called
    // ..._17x13 may then have other dimensions.
    const auto at = [&](int w, int h) { return size.value_or(cv::Size(w, h)); };
    std::vector<CorpusFile> files;
    const auto add = [&](const std::string& name, const std::function<Bytes()>& make) {
        // The maker runs here at once or not at all, so its captures by reference need not outlive
        // the call, and asking for one name doesn't encode the rest.
        if (!only || *only == name) {
            files.push_back({name, make()});
        }
    };
    // 17x13 noise of each named type through OpenCV's writer, seeds counting up from `seed`.
    const auto add_written = [&](const std::string& ext,
                                 std::initializer_list<std::pair<const char*, int>> types,
                                 unsigned seed) {
        for (const auto& [type_name, type] : types) {
            const int t = type;
            // The seed advances for files that are filtered out too, so a file asked for by name
            // gets the same seed as in the full corpus.
            const unsigned s = seed++;
            // The extension without its dot starts the name: ".png" and "grey" give
            // png_grey_17x13.
            add(ext.substr(1) + "_" + type_name + "_17x13",
                [&, t, s] { return imencode(ext, noise(at(17, 13), t, s)); });
        }
    };
    // One file per named layout made by `make`, seeds counting up from `seed`.
    const auto add_each = [&](const auto& layouts, unsigned seed, const auto& make) {
        for (const auto& layout : layouts) {
            // Seeds follow the position in the table, so inserting a layout in the middle changes
            // the content of all files after it.
            const unsigned s = seed++;
            add(layout.name, [&, s] { return make(layout.shape, s); });
        }
    };
    const fs::path data = TEST_DATA_DIR;

    // JPEG
    add("jpeg_grey_64x48", [&] { return imencode(".jpg", page(at(64, 48), 1)); });
    add("jpeg_bgr_64x48", [&] { return imencode(".jpg", page(at(64, 48), 3)); });
    // Neither side is a multiple of 8, so the last blocks of the JPEG are only partly covered by
    // the image.
    add("jpeg_bgr_odd_37x23", [&] { return imencode(".jpg", page(at(37, 23), 3)); });
    add("jpeg_bgr_1x1", [&] { return imencode(".jpg", page(at(1, 1), 3)); });
    add("jpeg_progressive_40x30", [&] {
        return imencode(".jpg", page(at(40, 30), 3), {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    });
    // A fixture asked for together with a size yields no file.
    if (!size) {
        add("jpeg_cmyk_fixture", [&] { return engine::read_file(data / "cmyk.jpg"); });
    }

    // PNG from OpenCV's writer and the fixtures
    add_written(".png",
                {{"grey", CV_8UC1},
                 {"bgr", CV_8UC3},
                 {"bgra", CV_8UC4},
                 {"grey16", CV_16UC1},
                 {"bgr16", CV_16UC3},
                 {"bgra16", CV_16UC4}},
                1);
    if (!size) {
        add("png_palette_fixture", [&] { return engine::read_file(data / "palette.png"); });
        add("png_grey_alpha_fixture", [&] { return engine::read_file(data / "grey_alpha.png"); });
        add("png_one_bit_fixture", [&] { return engine::read_file(data / "one_bit.png"); });
    }
    // PNG through libpng: the layouts OpenCV does not write
    const Named<PngLayout> pngs[] = {
        {"png_grey1_19x7", {PNG_COLOR_TYPE_GRAY, 1, false, false}},
        {"png_grey2_19x7", {PNG_COLOR_TYPE_GRAY, 2, false, false}},
        {"png_grey4_19x7", {PNG_COLOR_TYPE_GRAY, 4, false, false}},
        {"png_grey8_trns_19x7", {PNG_COLOR_TYPE_GRAY, 8, false, true}},
        {"png_grey16_trns_19x7", {PNG_COLOR_TYPE_GRAY, 16, false, true}},
        {"png_grey_alpha8_19x7", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false}},
        {"png_grey_alpha16_19x7", {PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}},
        {"png_rgb8_trns_19x7", {PNG_COLOR_TYPE_RGB, 8, false, true}},
        {"png_rgb16_trns_19x7", {PNG_COLOR_TYPE_RGB, 16, false, true}},
        {"png_palette1_19x7", {PNG_COLOR_TYPE_PALETTE, 1, false, false}},
        {"png_palette2_19x7", {PNG_COLOR_TYPE_PALETTE, 2, false, false}},
        {"png_palette4_19x7", {PNG_COLOR_TYPE_PALETTE, 4, false, false}},
        {"png_palette8_19x7", {PNG_COLOR_TYPE_PALETTE, 8, false, false}},
        {"png_palette8_trns_19x7", {PNG_COLOR_TYPE_PALETTE, 8, false, true}},
        {"png_palette4_trns_19x7", {PNG_COLOR_TYPE_PALETTE, 4, false, true}},
        {"png_rgb8_interlaced_19x7", {PNG_COLOR_TYPE_RGB, 8, true, false}},
        {"png_rgba16_interlaced_19x7", {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false}},
        {"png_grey1_interlaced_19x7", {PNG_COLOR_TYPE_GRAY, 1, true, false}},
    };
    // `sized` turns the pair of numbers every maker takes into a cv::Size; the 18 layouts use
    // seeds 100 to 117.
    add_each(pngs, 100, [&](const PngLayout& shape, unsigned seed) {
        return sized(&make_png, at(19, 7), shape, seed);
    });

    // WebP
    add("webp_bgr_lossless_17x13",
        [&] { return imencode(".webp", noise(at(17, 13), CV_8UC3, 7)); });
    add("webp_bgra_lossless_17x13",
        [&] { return imencode(".webp", noise(at(17, 13), CV_8UC4, 8)); });
    // Giving a quality makes OpenCV's writer lossy; without that parameter it writes lossless
    // WebP, as in the two files above.
    add("webp_bgr_lossy_40x30", [&] {
        return imencode(".webp", page(at(40, 30), 3), {cv::IMWRITE_WEBP_QUALITY, 80});
    });
    add("webp_grey_written_17x13",
        [&] { return imencode(".webp", noise(at(17, 13), CV_8UC1, 9)); });

    // TIFF from OpenCV's writer
    add_written(".tiff",
                {{"grey", CV_8UC1},
                 {"bgr", CV_8UC3},
                 {"bgra", CV_8UC4},
                 {"grey16", CV_16UC1},
                 {"bgr16", CV_16UC3},
                 {"bgra16", CV_16UC4},
                 {"float", CV_32FC1},
                 {"float_bgr", CV_32FC3},
                 {"float_bgra", CV_32FC4}},
                10);
    // TIFF through libtiff
    const Named<TiffLayout> tiffs[] = {
        {"tiff_bilevel_black0_21x9", {PHOTOMETRIC_MINISBLACK, 1, 1}},
        {"tiff_bilevel_white0_21x9", {PHOTOMETRIC_MINISWHITE, 1, 1}},
        {"tiff_bilevel_packbits_21x9",
         {PHOTOMETRIC_MINISWHITE, 1, 1, 0, false, false, false, COMPRESSION_PACKBITS}},
        {"tiff_palette8_21x9", {PHOTOMETRIC_PALETTE, 8, 1, 0, false, false, true}},
        {"tiff_grey_alpha8_21x9", {PHOTOMETRIC_MINISBLACK, 8, 2, 1}},
        {"tiff_rgb8_planar_21x9", {PHOTOMETRIC_RGB, 8, 3, 0, false, true}},
        {"tiff_rgb8_deflate_21x9",
         {PHOTOMETRIC_RGB, 8, 3, 0, false, false, false, COMPRESSION_ADOBE_DEFLATE}},
        {"tiff_cmyk8_21x9", {PHOTOMETRIC_SEPARATED, 8, 4}},
        {"tiff_rgb16_tiled_21x9", {PHOTOMETRIC_RGB, 16, 3, 0, true}},
    };
    // Both sides are even, so the 2x2 chroma blocks fit without a remainder. Its fixed seed lies
    // beyond those of the table added next.
    add("tiff_ycbcr8_subsampled_22x10", [&] {
        return sized(&make_raw_tiff, at(22, 10),
                     RawTiffLayout{PHOTOMETRIC_YCBCR, 8, 3, SAMPLEFORMAT_UINT, 2}, 250u);
    });
    add_each(tiffs, 200, [&](const TiffLayout& shape, unsigned seed) {
        return sized(&make_tiff, at(21, 9), shape, seed);
    });

    // BMP from OpenCV's writer and by hand
    add_written(".bmp", {{"grey", CV_8UC1}, {"bgr", CV_8UC3}, {"bgra", CV_8UC4}}, 18);
    // Rows with compression 3 carry masks: 0xF800, 0x7E0 and 0x1F give red 5 bits, green 6 and
    // blue 5. The 16-bit row without masks relies on BMP's default of 5 bits each.
    const Named<BmpLayout> bmps[] = {
        {"bmp_palette1_colour_19x7", {1}},
        {"bmp_palette1_grey_19x7", {1, 0, true}},
        {"bmp_palette4_colour_19x7", {4}},
        {"bmp_palette8_colour_19x7", {8}},
        {"bmp_palette8_grey_19x7", {8, 0, true}},
        {"bmp_palette8_top_down_19x7", {8, 0, false, true}},
        {"bmp_rgb555_19x7", {16}},
        {"bmp_rgb565_bitfields_19x7", {16, 3, false, false, {0xF800, 0x7E0, 0x1F}}},
        {"bmp_rgb555_bitfields_19x7", {16, 3, false, false, {0x7C00, 0x3E0, 0x1F}}},
        {"bmp_bgr24_top_down_19x7", {24, 0, false, true}},
        {"bmp_bgrx32_19x7", {32}},
        {"bmp_bgra32_bitfields_19x7", {32, 3, false, false, {0xFF0000, 0xFF00, 0xFF}}},
    };
    add_each(bmps, 300, [&](const BmpLayout& shape, unsigned seed) {
        return sized(&make_plain_bmp, at(19, 7), shape, seed);
    });
    // The values are depth, grey palette, top down, end mark only and the row of the move. Row 3
    // of 9 leaves a next row, and 23 pixels leave room beyond column 12.
    const Named<RleLayout> rles[] = {
        {"bmp_rle8_colour_23x9", {8}},
        {"bmp_rle8_grey_23x9", {8, true}},
        {"bmp_rle8_top_down_23x9", {8, false, true}},
        {"bmp_rle8_move_23x9", {8, false, false, false, 3}},
        {"bmp_rle8_end_mark_only_23x9", {8, false, false, true}},
        {"bmp_rle4_colour_23x9", {4}},
        {"bmp_rle4_grey_23x9", {4, true}},
        {"bmp_rle4_top_down_23x9", {4, false, true}},
        {"bmp_rle4_end_mark_only_23x9", {4, false, false, true}},
    };
    add_each(rles, 400, [&](const RleLayout& shape, unsigned seed) {
        return sized(&make_rle_bmp, at(23, 9), shape, seed);
    });
    return files;
}

}  // namespace

const std::vector<CorpusFile>& decode_corpus() {
    // Built on the first call and kept until the program ends, so references into it stay valid.
    static const std::vector<CorpusFile> corpus = make_corpus(std::nullopt);
    return corpus;
}

// An unknown name throws, so a misspelt one can't pass as an empty file. The reference points into
// the shared corpus.
const CorpusFile& corpus_file(const std::string& name) {
    for (const CorpusFile& f : decode_corpus()) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::runtime_error("no corpus file " + name);
}

// Encodes anew on each call, outside the shared corpus. The list has one file, or none for an
// unknown name or a fixture.
std::vector<CorpusFile> corpus_at(cv::Size size, const std::string& name) {
    return make_corpus(size, name);
}

// The first call encodes the whole corpus, even though just the names are returned.
std::vector<std::string> corpus_names() {
    std::vector<std::string> names;
    for (const CorpusFile& f : decode_corpus()) {
        names.push_back(f.name);
    }
    return names;
}

// Takes 8-bit pages with one or three channels, which may differ in size from page to page. Each
// write_page call ends a directory, so the pages follow one another in the file.
std::vector<std::uint8_t> multi_page_tiff(const std::vector<cv::Mat>& pages) {
    const fs::path p = temp_tiff_path();
    TIFF* t = TIFFOpen(p.c_str(), "w");
    for (const cv::Mat& m : pages) {
        Bytes samples;
        for (int y = 0; y < m.rows; ++y) {
            for (int x = 0; x < m.cols * m.channels(); x += m.channels()) {
                const std::uint8_t* px = m.ptr<std::uint8_t>(y) + x;
                // Counting down from channel 2 turns the order around; a grey pixel passes once
                // and takes its single sample.
                for (int c = m.channels() - 1; c >= 0; --c) {  // B,G,R to R,G,B
                    samples.push_back(px[m.channels() == 1 ? 0 : c]);
                }
            }
        }
        write_page(t, m.cols, m.rows,
                   {static_cast<std::uint16_t>(m.channels() == 1 ? PHOTOMETRIC_MINISBLACK
                                                                 : PHOTOMETRIC_RGB),
                    8, static_cast<std::uint16_t>(m.channels())},
                   samples);
    }
    TIFFClose(t);
    return read_back(p);
}

// `cmyka` holds 8-bit samples with four channels, or five with alpha; the fifth is declared as the
// extra sample. `bits` is 8 or 16.
std::vector<std::uint8_t> cmyk_tiff(const cv::Mat& cmyka, int bits) {
    const fs::path p = temp_tiff_path();
    TIFF* t = TIFFOpen(p.c_str(), "w");
    const int n = cmyka.channels();
    Bytes samples;
    for (int y = 0; y < cmyka.rows; ++y) {
        const std::uint8_t* row = cmyka.ptr<std::uint8_t>(y);
        for (int i = 0; i < cmyka.cols * n; ++i) {
            if (bits == 16) {
                // The high byte is the 8-bit sample and the low byte varies with value and
                // position, so a decoder meets real 16-bit detail. Sample 10 at i = 3 gives 2560 +
                // 373 % 256 = 2677; the largest possible value is 65535, so nothing overflows.
                const std::uint16_t v =
                    static_cast<std::uint16_t>(row[i] * 256 + (row[i] * 37 + i) % 256);
                samples.push_back(
                    static_cast<std::uint8_t>(v & 0xFF));  // host order: little-endian
                samples.push_back(static_cast<std::uint8_t>(v >> 8));
            } else {
                samples.push_back(row[i]);
            }
        }
    }
    write_page(t, cmyka.cols, cmyka.rows,
               {PHOTOMETRIC_SEPARATED, static_cast<std::uint16_t>(bits),
                static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(n - 4)},
               samples);
    TIFFClose(t);
    return read_back(p);
}

// TIFFs whose tags disagree or are unusual, such as RGB or CMYK declared with a single sample.
// They are written as raw strips because make_raw_tiff doesn't need the layout to make sense.
std::vector<CorpusFile> hostile_tiffs() {
    const Named<RawTiffLayout> layouts[] = {
        {"rgb16_one_sample", {PHOTOMETRIC_RGB, 16, 1}},
        {"separated16_one_sample", {PHOTOMETRIC_SEPARATED, 16, 1}},
        {"float_rgb_one_sample", {PHOTOMETRIC_RGB, 32, 1, SAMPLEFORMAT_IEEEFP}},
        {"ycbcr16_subsampled", {PHOTOMETRIC_YCBCR, 16, 3, SAMPLEFORMAT_UINT, 2}},
        {"float_grey_photometric_64000", {64000, 32, 1, SAMPLEFORMAT_IEEEFP}},
    };
    std::vector<CorpusFile> files;
    unsigned seed = 500;
    for (const auto& layout : layouts) {
        files.push_back({layout.name, make_raw_tiff(24, 16, layout.shape, seed++)});
    }
    return files;
}

// `runs` is taken as the pixel data without a check, so a test can pass broken or cut-off run
// codes. The palette has a fixed seed and is the same for a given depth.
std::vector<std::uint8_t> rle_bmp(int width, int height, int bpp, bool top_down,
                                  const std::vector<std::uint8_t>& runs) {
    return make_bmp(width, height, {bpp, bpp == 8 ? 1u : 2u, false, top_down}, runs, 7);
}

// Both images must be 8-bit BGRA, since the import reads four bytes a pixel. The first sets the
// canvas size, which the second has to match.
std::vector<std::uint8_t> animated_webp(const cv::Mat& first, const cv::Mat& second) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* enc = WebPAnimEncoderNew(first.cols, first.rows, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const cv::Mat* frame_image : {&first, &second}) {
        WebPPicture frame;
        WebPPictureInit(&frame);
        // Set before the import, so the pixels are kept as ARGB, the form lossless coding works
        // on, and not turned into YUV.
        frame.use_argb = 1;
        frame.width = frame_image->cols;
        frame.height = frame_image->rows;
        WebPPictureImportBGRA(&frame, frame_image->data, static_cast<int>(frame_image->step));
        WebPAnimEncoderAdd(enc, &frame, timestamp, &config);
        WebPPictureFree(&frame);
        timestamp += 100;
    }
    // A null frame marks the end: the frames start at 0 and 100 ms, and this call at 200 gives the
    // second its duration.
    WebPAnimEncoderAdd(enc, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(enc, &data);
    // Copied before WebPDataClear frees the assembled file.
    Bytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return bytes;
}

}  // namespace codec_corpus
