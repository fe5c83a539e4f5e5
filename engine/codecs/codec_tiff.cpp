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
        TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
        p.bits = 32;
        p.sample_format = SAMPLEFORMAT_IEEEFP;
    }
    if (p.width == 0 || p.height == 0 || p.width > 0x7FFFFFFF / 4 || p.height > 0x7FFFFFFF) {
        fail_decode("TIFF: invalid image size");
    }
    return p;
}

int channels_of(const Page& p) {
    if (p.cmyk() && p.bits == 16) {
        return p.samples >= 5 ? 4 : 3;
    }
    if (p.grey()) {
        return 1;
    }
    return p.samples >= 4 ? 4 : 3;
}

// 8 bits or fewer: libtiff's RGBA reader, rows top first.
cv::Mat read_through_rgba(TIFF* tif, const Page& p, const MemoryFile& file) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
        fail_decode(std::string("TIFF: ") + message);
    }
    cv::Mat rgba(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC4);
    if (!TIFFReadRGBAImageOriented(tif, p.width, p.height,
                                   reinterpret_cast<std::uint32_t*>(rgba.data), ORIENTATION_TOPLEFT,
                                   1) ||
        !file.error.empty()) {
        fail_with(file, "TIFF: damaged image data");
    }
    // Each pixel is R,G,B,A in memory on every platform libtiff packs for (ABGR words).
    const int channels = channels_of(p);
    cv::Mat out(rgba.size(), CV_8UC(channels));
    if (channels == 1) {
        cv::mixChannels(rgba, out, std::vector<int>{0, 0});
    } else if (channels == 3) {
        cv::mixChannels(rgba, out, std::vector<int>{2, 0, 1, 1, 0, 2});
    } else {
        cv::mixChannels(rgba, out, std::vector<int>{2, 0, 1, 1, 0, 2, 3, 3});
    }
    return out;
}

// The decoded samples of the page, contiguous, `samples` per pixel, row after row.
std::vector<std::uint8_t> read_samples(TIFF* tif, const Page& p, const MemoryFile& file) {
    if (p.planar != PLANARCONFIG_CONTIG) {
        fail_decode("TIFF: separate sample planes are not supported at this depth");
    }
    const std::size_t row_bytes = static_cast<std::size_t>(TIFFScanlineSize64(tif));
    std::vector<std::uint8_t> data(row_bytes * p.height);
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const std::size_t pixel_bytes = row_bytes / p.width;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize64(tif)));
        for (std::uint32_t ty = 0; ty < p.height; ty += th) {
            for (std::uint32_t tx = 0; tx < p.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) {
                    fail_with(file, "TIFF: damaged tile");
                }
                const std::uint32_t rows = std::min(th, p.height - ty);
                const std::uint32_t cols = std::min(tw, p.width - tx);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::memcpy(data.data() + (ty + r) * row_bytes + tx * pixel_bytes,
                                tile.data() + r * tw * pixel_bytes, cols * pixel_bytes);
                }
            }
        }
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
cv::Mat from_16bit(const std::vector<std::uint8_t>& data, const Page& p) {
    const auto* s = reinterpret_cast<const std::uint16_t*>(data.data());
    const int channels = channels_of(p);
    cv::Mat out(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC(channels));
    const int n = p.samples;
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        const std::uint16_t* in =
            s + static_cast<std::size_t>(y) * p.width * static_cast<std::size_t>(n);
        for (int x = 0; x < out.cols; ++x, in += n, o += channels) {
            if (p.cmyk()) {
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

cv::Mat from_float(const std::vector<std::uint8_t>& data, const Page& p) {
    std::vector<float> widened;
    const auto* s = reinterpret_cast<const float*>(data.data());
    if (p.bits == 16) {  // half floats
        const cv::Mat half(1, static_cast<int>(data.size() / 2), CV_16F,
                           const_cast<std::uint8_t*>(data.data()));
        cv::Mat wide;
        half.convertTo(wide, CV_32F);
        widened.assign(wide.ptr<float>(), wide.ptr<float>() + wide.total());
        s = widened.data();
    }
    const int channels = channels_of(p);
    cv::Mat out(static_cast<int>(p.height), static_cast<int>(p.width), CV_8UC(channels));
    const int n = p.samples;
    for (int y = 0; y < out.rows; ++y) {
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        const float* in = s + static_cast<std::size_t>(y) * p.width * static_cast<std::size_t>(n);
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

struct OpenedPage {
    MemoryFile file;
    TiffHandle tif;
    Page page;
};

std::unique_ptr<OpenedPage> open_page(std::span<const std::uint8_t> bytes) {
    auto opened = std::make_unique<OpenedPage>();
    opened->file.input = bytes;
    opened->tif = open_tiff(opened->file, "rm");
    if (!opened->tif) {
        fail_with(opened->file, "TIFF: cannot read the header");
    }
    opened->page = read_page(opened->tif.get(), opened->file);
    return opened;
}

bool is_supported(const Page& p) {
    if (p.photometric == PHOTOMETRIC_LOGLUV) {
        return p.samples == 3;
    }
    if (p.sample_format == SAMPLEFORMAT_IEEEFP) {
        return (p.bits == 32 || p.bits == 16) && (p.samples == 1 || p.samples >= 3);
    }
    if (p.bits <= 8) {
        return true;
    }
    return p.bits == 16 && p.sample_format == SAMPLEFORMAT_UINT &&
           (p.samples == 1 || p.samples >= 3);
}

}  // namespace

Header read_tiff_header(std::span<const std::uint8_t> bytes) {
    const auto opened = open_page(bytes);
    const Page& p = opened->page;
    return {static_cast<int>(p.width), static_cast<int>(p.height), channels_of(p)};
}

cv::Mat decode_tiff(std::span<const std::uint8_t> bytes) {
    const auto opened = open_page(bytes);
    const Page& p = opened->page;
    if (!is_supported(p)) {
        fail_decode("TIFF: unsupported samples (" + std::to_string(p.samples) + " x " +
                    std::to_string(p.bits) + " bits)");
    }
    if (p.bits <= 8 && p.sample_format != SAMPLEFORMAT_IEEEFP) {
        return read_through_rgba(opened->tif.get(), p, opened->file);
    }
    const std::vector<std::uint8_t> data = read_samples(opened->tif.get(), p, opened->file);
    if (p.photometric == PHOTOMETRIC_LOGLUV && p.samples == 3) {
        const cv::Mat xyz(static_cast<int>(p.height), static_cast<int>(p.width), CV_32FC3,
                          const_cast<std::uint8_t*>(data.data()));
        cv::Mat bgr;
        cv::cvtColor(xyz, bgr, cv::COLOR_XYZ2BGR);
        return normalize_layout(bgr);
    }
    return p.sample_format == SAMPLEFORMAT_IEEEFP ? from_float(data, p) : from_16bit(data, p);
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
