// TIFF through libtiff, the first page only. Samples of 8 bits or fewer go through
// libtiff's RGBA reader (palette, bilevel, YCbCr, 8-bit CMYK, ...) and keep the layout
// OpenCV's reader gives: grey photometrics one channel, otherwise three, or four when the
// page has four or more samples. 16-bit pages keep the high byte of each sample; 16-bit
// CMYK (and CMYK + alpha) is converted as libtiff converts 8-bit CMYK. 32-bit float pages
// (and 16-bit half floats) are clamped to 0..1 and scaled. Results are written as OpenCV's writer writes them (LZW
// with horizontal prediction, strips of about 8 KB, no extra-sample tag: OpenCV's reader
// then gives the fourth channel as it gives it for OpenCV's own files).
//
// Messages go to handlers registered on each file, never to the terminal.

#include "codec_formats.h"
#include "engine/image_codec.h"

#include <tiffio.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace engine::codec {

namespace {

// ---- memory I/O ----

struct MemoryFile {
    std::span<const std::uint8_t> input;          // reading
    std::vector<std::uint8_t>* output = nullptr;  // writing
    std::uint64_t position = 0;
    std::string error;

    std::uint64_t size() const { return output != nullptr ? output->size() : input.size(); }
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    const std::uint64_t left = f->position < f->size() ? f->size() - f->position : 0;
    const std::uint64_t count = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    const std::uint8_t* base = f->output != nullptr ? f->output->data() : f->input.data();
    std::memcpy(buf, base + f->position, count);
    f->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t mem_write(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->output == nullptr) {
        return 0;
    }
    const std::uint64_t end = f->position + static_cast<std::uint64_t>(n);
    if (end > f->output->size()) {
        f->output->resize(end);
    }
    std::memcpy(f->output->data() + f->position, buf, static_cast<std::size_t>(n));
    f->position = end;
    return n;
}

toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = f->position;
    } else if (whence == SEEK_END) {
        base = f->size();
    }
    f->position = base + offset;
    return f->position;
}

int mem_close(thandle_t) {
    return 0;
}
toff_t mem_size(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size();
}
int mem_map(thandle_t, void**, toff_t*) {
    return 0;
}
void mem_unmap(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle open_tiff(MemoryFile& file, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &file);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &file, mem_read, mem_write, mem_seek, mem_close,
                                  mem_size, mem_map, mem_unmap, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tif);
}

[[noreturn]] void fail_with(const MemoryFile& file, const char* fallback) {
    fail_decode(file.error.empty() ? std::string(fallback) : "TIFF: " + file.error);
}

// ---- reading ----

struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool grey() const {
        return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    }
    bool cmyk() const { return photometric == PHOTOMETRIC_SEPARATED && samples >= 4; }
};

Page read_page(TIFF* tif, const MemoryFile& file) {
    Page p;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height)) {
        fail_with(file, "TIFF: no image size");
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sample_format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    if (p.photometric == PHOTOMETRIC_LOGLUV) {
        // Float colour as OpenCV writes it: the codec hands out X,Y,Z floats.
        if (!TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT)) {
            fail_decode("TIFF: LogLuv page without its codec");
        }
        p.bits = 32;
        p.sample_format = SAMPLEFORMAT_IEEEFP;
    }
    if (p.width == 0 || p.height == 0 || p.width > 0x7FFFFFFF / 4 || p.height > 0x7FFFFFFF) {
        fail_decode("TIFF: invalid image size");
    }
    return p;
}

// How a page's samples become the output, decided once from SamplesPerPixel, the
// photometric and the sample type together; every reader and converter below relies on it.
enum class Reader { rgba, uint16, floating, logluv };

struct Layout {
    Reader reader = Reader::rgba;
    int channels = 3;
    std::size_t sample_bytes = 1;  // for the readers that copy samples themselves
};

std::string describe(const Page& p) {
    return std::to_string(p.samples) + " x " + std::to_string(p.bits) + " bits, photometric " +
           std::to_string(p.photometric);
}

[[noreturn]] void refuse(const Page& p) {
    fail_decode("TIFF: unsupported samples (" + describe(p) + ")");
}

// Grey takes the first sample, RGB the first three (a fourth as alpha), CMYK the first four
// (a fifth as alpha): the converters read exactly these, so fewer samples are refused.
int sample_channels(const Page& p) {
    if (p.grey()) {
        return 1;
    }
    if (p.photometric == PHOTOMETRIC_RGB && p.samples >= 3) {
        return p.samples >= 4 ? 4 : 3;
    }
    if (p.photometric == PHOTOMETRIC_SEPARATED && p.samples >= 4 && p.bits == 16 &&
        p.sample_format == SAMPLEFORMAT_UINT) {
        return p.samples >= 5 ? 4 : 3;
    }
    refuse(p);
}

Layout layout_of(TIFF* tif, const Page& p) {
    if (p.photometric == PHOTOMETRIC_LOGLUV) {
        if (p.samples != 3) {
            refuse(p);
        }
        return {Reader::logluv, 3, 4};
    }
    if (p.sample_format == SAMPLEFORMAT_IEEEFP) {
        if (p.bits != 32 && p.bits != 16) {
            refuse(p);
        }
        return {Reader::floating, sample_channels(p), std::size_t{p.bits} / 8};
    }
    if (p.bits <= 8) {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message)) {
            fail_decode(std::string("TIFF: ") + message);
        }
        return {Reader::rgba, p.grey() ? 1 : p.samples >= 4 ? 4 : 3, 1};
    }
    if (p.bits != 16 || p.sample_format != SAMPLEFORMAT_UINT) {
        refuse(p);
    }
    return {Reader::uint16, sample_channels(p), 2};
}

// 8 bits or fewer (palette, bilevel, YCbCr subsampled or not, 8-bit CMYK, ...): libtiff's
// RGBA reader, which sizes its own buffers; rows top first.
cv::Mat read_through_rgba(TIFF* tif, const Page& p, const Layout& layout, const MemoryFile& file) {
    cv::Mat rgba(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC4);
    if (!TIFFReadRGBAImageOriented(tif, p.width, p.height,
                                   reinterpret_cast<std::uint32_t*>(rgba.data), ORIENTATION_TOPLEFT,
                                   1) ||
        !file.error.empty()) {
        fail_with(file, "TIFF: damaged image data");
    }
    // Each pixel is R,G,B,A in memory on every platform libtiff packs for (ABGR words).
    cv::Mat out(rgba.size(), CV_8UC(layout.channels));
    if (layout.channels == 1) {
        cv::mixChannels(rgba, out, std::vector<int>{0, 0});
    } else if (layout.channels == 3) {
        cv::mixChannels(rgba, out, std::vector<int>{2, 0, 1, 1, 0, 2});
    } else {
        cv::mixChannels(rgba, out, std::vector<int>{2, 0, 1, 1, 0, 2, 3, 3});
    }
    return out;
}

std::size_t pixel_bytes_of(const Page& p, const Layout& layout) {
    return std::size_t{p.samples} * layout.sample_bytes;
}

// libtiff's own row and tile sizes must be exactly the samples the converters read; any
// other arrangement (subsampling, odd bit packing) is refused before a buffer is made.
void check_row_layout(TIFF* tif, const Page& p, const Layout& layout) {
    if (p.planar != PLANARCONFIG_CONTIG && p.samples > 1) {
        fail_decode("TIFF: separate sample planes are not supported at this depth");
    }
    const std::uint64_t pixel_bytes = pixel_bytes_of(p, layout);
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif)) != pixel_bytes * p.width) {
        fail_decode("TIFF: rows do not hold " + std::to_string(p.width) + " pixels of " +
                    describe(p));
    }
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 ||
            static_cast<std::uint64_t>(TIFFTileRowSize64(tif)) != pixel_bytes * tw ||
            static_cast<std::uint64_t>(TIFFTileSize64(tif)) != pixel_bytes * tw * th) {
            fail_decode("TIFF: tiles do not hold whole pixels of " + describe(p));
        }
    }
}

void read_tiles(TIFF* tif, const Page& p, std::size_t pixel_bytes, std::vector<std::uint8_t>& data,
                const MemoryFile& file) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const std::size_t row_bytes = pixel_bytes * p.width;
    std::vector<std::uint8_t> tile(pixel_bytes * tw * th);
    for (std::uint32_t ty = 0; ty < p.height; ty += th) {
        for (std::uint32_t tx = 0; tx < p.width; tx += tw) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) {
                fail_with(file, "TIFF: damaged tile");
            }
            const std::size_t rows = std::min(th, p.height - ty);
            const std::size_t cols = std::min(tw, p.width - tx);
            for (std::size_t r = 0; r < rows; ++r) {
                std::memcpy(data.data() + (ty + r) * row_bytes + tx * pixel_bytes,
                            tile.data() + r * tw * pixel_bytes, cols * pixel_bytes);
            }
        }
    }
}

// The decoded samples of the page, contiguous, `samples` per pixel, row after row.
std::vector<std::uint8_t> read_samples(TIFF* tif, const Page& p, const Layout& layout,
                                       const MemoryFile& file) {
    check_row_layout(tif, p, layout);
    const std::size_t pixel_bytes = pixel_bytes_of(p, layout);
    const std::size_t row_bytes = pixel_bytes * p.width;
    std::vector<std::uint8_t> data(row_bytes * p.height);
    if (TIFFIsTiled(tif)) {
        read_tiles(tif, p, pixel_bytes, data, file);
    } else {
        for (std::uint32_t y = 0; y < p.height; ++y) {
            if (TIFFReadScanline(tif, data.data() + y * row_bytes, y, 0) < 0) {
                fail_with(file, "TIFF: damaged strip");
            }
        }
    }
    if (!file.error.empty()) {
        fail_with(file, "TIFF: damaged image data");
    }
    return data;
}

// 16-bit samples: high bytes; C,M,Y,K converted as libtiff converts 8-bit CMYK.
cv::Mat from_16bit(const std::vector<std::uint8_t>& data, const Page& p, const Layout& layout) {
    const auto* s = reinterpret_cast<const std::uint16_t*>(data.data());
    const int channels = layout.channels;
    const bool cmyk = p.photometric == PHOTOMETRIC_SEPARATED;
    cv::Mat out(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC(channels));
    const int n = p.samples;
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        const std::uint16_t* in =
            s + static_cast<std::size_t>(y) * p.width * static_cast<std::size_t>(n);
        for (int x = 0; x < out.cols; ++x, in += n, o += channels) {
            if (cmyk) {
                const int k = 255 - (in[3] >> 8);
                o[2] = static_cast<std::uint8_t>(k * (255 - (in[0] >> 8)) / 255);
                o[1] = static_cast<std::uint8_t>(k * (255 - (in[1] >> 8)) / 255);
                o[0] = static_cast<std::uint8_t>(k * (255 - (in[2] >> 8)) / 255);
                if (channels == 4) {
                    o[3] = static_cast<std::uint8_t>(in[4] >> 8);
                }
            } else if (channels == 1) {
                o[0] = static_cast<std::uint8_t>(in[0] >> 8);
            } else {
                o[0] = static_cast<std::uint8_t>(in[2] >> 8);
                o[1] = static_cast<std::uint8_t>(in[1] >> 8);
                o[2] = static_cast<std::uint8_t>(in[0] >> 8);
                if (channels == 4) {
                    o[3] = static_cast<std::uint8_t>(in[3] >> 8);
                }
            }
        }
    }
    return out;
}

std::uint8_t float_to_8bit(float v) {
    const float clamped = std::clamp(v, 0.0f, 1.0f);  // NaN stays NaN: lrint gives 0 below
    return static_cast<std::uint8_t>(std::isnan(clamped) ? 0 : std::lrint(clamped * 255.0f));
}

// One row of float samples (half floats widened first, a row at a time).
const float* float_row(const std::vector<std::uint8_t>& data, const Page& p, int y,
                       std::vector<float>& widened) {
    const std::size_t count = std::size_t{p.width} * p.samples;
    if (p.bits == 32) {
        return reinterpret_cast<const float*>(data.data()) + static_cast<std::size_t>(y) * count;
    }
    const cv::Mat half(
        1, static_cast<int>(count), CV_16F,
        const_cast<std::uint8_t*>(data.data()) + static_cast<std::size_t>(y) * count * 2);
    cv::Mat wide(1, static_cast<int>(count), CV_32F, widened.data());
    half.convertTo(wide, CV_32F);
    return widened.data();
}

cv::Mat from_float(const std::vector<std::uint8_t>& data, const Page& p, const Layout& layout) {
    std::vector<float> widened(p.bits == 16 ? std::size_t{p.width} * p.samples : 0);
    const int channels = layout.channels;
    cv::Mat out(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC(channels));
    const int n = p.samples;
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        const float* in = float_row(data, p, y, widened);
        for (int x = 0; x < out.cols; ++x, in += n, o += channels) {
            if (channels == 1) {
                o[0] = float_to_8bit(in[0]);
            } else {
                o[0] = float_to_8bit(in[2]);
                o[1] = float_to_8bit(in[1]);
                o[2] = float_to_8bit(in[0]);
                if (channels == 4) {
                    o[3] = float_to_8bit(in[3]);
                }
            }
        }
    }
    return out;
}

// X,Y,Z floats to B,G,R, a row at a time so that no second float image is made.
cv::Mat from_xyz(const std::vector<std::uint8_t>& data, const Page& p) {
    cv::Mat out(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC3);
    const std::size_t row_bytes = std::size_t{p.width} * 12;
    for (int y = 0; y < out.rows; ++y) {
        const cv::Mat xyz(
            1, out.cols, CV_32FC3,
            const_cast<std::uint8_t*>(data.data()) + static_cast<std::size_t>(y) * row_bytes);
        cv::Mat bgr;
        cv::cvtColor(xyz, bgr, cv::COLOR_XYZ2BGR);
        normalize_layout(bgr).copyTo(out.row(y));
    }
    return out;
}

struct OpenedPage {
    MemoryFile file;
    TiffHandle tif;
    Page page;
    Layout layout;
};

std::unique_ptr<OpenedPage> open_page(std::span<const std::uint8_t> bytes) {
    auto opened = std::make_unique<OpenedPage>();
    opened->file.input = bytes;
    opened->tif = open_tiff(opened->file, "rm");
    if (!opened->tif) {
        fail_with(opened->file, "TIFF: cannot read the header");
    }
    opened->page = read_page(opened->tif.get(), opened->file);
    opened->layout = layout_of(opened->tif.get(), opened->page);
    return opened;
}

// Memory the reader holds beside its result: the RGBA image libtiff fills plus one decoded
// strip or tile, or the whole page's samples plus a tile (tiles are as large as the file
// says, whatever the image's size) and a row of widened half floats.
std::uint64_t scratch_of(TIFF* tif, const Page& p, const Layout& layout) {
    const std::uint64_t pixels = std::uint64_t{p.width} * p.height;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const auto tile = static_cast<std::uint64_t>(tiled ? TIFFTileSize64(tif) : 0);
    if (layout.reader == Reader::rgba) {
        return pixels * 4 + (tiled ? tile : static_cast<std::uint64_t>(TIFFStripSize64(tif)));
    }
    return pixels * pixel_bytes_of(p, layout) + tile + std::uint64_t{p.width} * p.samples * 4;
}

}  // namespace

Header read_tiff_header(std::span<const std::uint8_t> bytes) {
    const auto opened = open_page(bytes);
    const Page& p = opened->page;
    return {static_cast<int>(p.width), static_cast<int>(p.height), opened->layout.channels,
            scratch_of(opened->tif.get(), p, opened->layout)};
}

cv::Mat decode_tiff(std::span<const std::uint8_t> bytes) {
    const auto opened = open_page(bytes);
    const Page& p = opened->page;
    const Layout& layout = opened->layout;
    TIFF* tif = opened->tif.get();
    if (layout.reader == Reader::rgba) {
        return read_through_rgba(tif, p, layout, opened->file);
    }
    const std::vector<std::uint8_t> data = read_samples(tif, p, layout, opened->file);
    switch (layout.reader) {
        case Reader::logluv:
            return from_xyz(data, p);
        case Reader::floating:
            return from_float(data, p, layout);
        case Reader::uint16:
        case Reader::rgba:
            break;
    }
    return from_16bit(data, p, layout);
}

std::vector<std::uint8_t> encode_tiff(const cv::Mat& image) {
    std::vector<std::uint8_t> bytes;
    MemoryFile file;
    file.output = &bytes;
    {
        const TiffHandle tif = open_tiff(file, "w");
        if (!tif) {
            throw EngineError("图片编码失败: .tiff");
        }
        const int channels = image.channels();
        const std::size_t row_bytes =
            static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(channels);
        const auto rows_per_strip = static_cast<std::uint32_t>(std::clamp<std::size_t>(
            8192 / std::max<std::size_t>(row_bytes, 1), 1, static_cast<std::size_t>(image.rows)));
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.cols));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.rows));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     channels > 1 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        std::vector<std::uint8_t> row(row_bytes);
        for (int y = 0; y < image.rows; ++y) {
            const std::uint8_t* in = image.ptr<std::uint8_t>(y);
            if (channels == 1) {
                std::memcpy(row.data(), in, row_bytes);
            } else {
                const auto c = static_cast<std::size_t>(channels);
                for (std::size_t x = 0; x < static_cast<std::size_t>(image.cols); ++x) {
                    row[c * x] = in[c * x + 2];
                    row[c * x + 1] = in[c * x + 1];
                    row[c * x + 2] = in[c * x];
                    if (channels == 4) {
                        row[4 * x + 3] = in[4 * x + 3];
                    }
                }
            }
            if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
                throw EngineError("图片编码失败: .tiff " + file.error);
            }
        }
        if (!TIFFWriteDirectory(t)) {
            throw EngineError("图片编码失败: .tiff " + file.error);
        }
    }  // closing flushes the last strip and the directory
    return bytes;
}

}  // namespace engine::codec
