// BMP, our own reader and writer (the format is a header and rows of pixels).
// Reading gives the layouts OpenCV's reader gives: palette images whose colours are all
// grey as one grey channel, other palette, 15/16-bit, 24-bit and plain 32-bit images as
// B,G,R, 32-bit images with bit fields as B,G,R,A. Run-length 4- and 8-bit images are
// read strictly: a run or a move past its row or the image, or data that ends before the
// image is closed, fails instead of giving a partial image; pixels a move skips take the
// first palette colour, as in OpenCV's reader.
// Writing is OpenCV's: 8-bit grey with a grey palette, 24-bit B,G,R, 32-bit B,G,R,A;
// bottom-up rows, no compression.

#include "codec_formats.h"
#include "engine/image_codec.h"

#include <array>
#include <cstring>

namespace engine::codec {

namespace {

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3;

std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

struct BmpInfo {
    int width = 0;
    int height = 0;  // positive
    bool top_down = false;
    int bpp = 0;  // 15 for 5-5-5
    std::uint32_t compression = bi_rgb;
    std::uint32_t pixel_offset = 0;
    std::array<std::uint8_t, 256 * 4> palette{};  // B,G,R,x
    bool colour = true;
    int channels = 3;
    bool run_length() const { return compression == bi_rle8 || compression == bi_rle4; }
};

// Where the header's parts sit, before they are read.
struct HeaderLayout {
    std::uint32_t colours_used = 0;
    std::size_t palette_at = 0;
    int palette_entry = 4;  // bytes per palette entry: 3 in the OS/2 core header
    std::int32_t height = 0;
};

bool palette_is_colour(const BmpInfo& info) {
    for (int i = 0; i < (1 << info.bpp); ++i) {
        const std::uint8_t* e = &info.palette[static_cast<std::size_t>(i) * 4];
        if (e[0] != e[1] || e[0] != e[2]) {
            return true;
        }
    }
    return false;
}

void need(std::span<const std::uint8_t> bytes, std::size_t end) {
    if (bytes.size() < end) {
        fail_decode("BMP: premature end of file");
    }
}

void read_masks_16(BmpInfo& info, const std::uint8_t* masks) {
    const std::uint32_t r = u32(masks), g = u32(masks + 4), b = u32(masks + 8);
    if (b == 0x1F && g == 0x3E0 && r == 0x7C00) {
        info.bpp = 15;
    } else if (!(b == 0x1F && g == 0x7E0 && r == 0xF800)) {
        fail_decode("BMP: unsupported 16-bit masks");
    }
}

// The size, depth and compression from the OS/2 core header or the Windows info header
// (40 bytes or more), and where the palette starts.
HeaderLayout read_info_header(std::span<const std::uint8_t> bytes, BmpInfo& info) {
    const std::uint32_t header_size = u32(&bytes[14]);
    need(bytes, 14 + std::size_t{header_size});
    const std::uint8_t* h = &bytes[14];
    HeaderLayout layout;
    layout.palette_at = 14 + std::size_t{header_size};
    if (header_size == 12) {
        info.width = u16(h + 4);
        layout.height = static_cast<std::int16_t>(u16(h + 6));
        info.bpp = u16(h + 10);
        layout.palette_entry = 3;
    } else if (header_size >= 40) {
        info.width = static_cast<std::int32_t>(u32(h + 4));
        layout.height = static_cast<std::int32_t>(u32(h + 8));
        info.bpp = u16(h + 14);
        info.compression = u32(h + 16);
        layout.colours_used = u32(h + 32);
        if (info.compression == bi_bitfields && info.bpp == 16) {
            // The masks follow a 40-byte header and sit inside the larger ones.
            need(bytes, 14 + 40 + 12);
            read_masks_16(info, h + 40);
        }
        if (info.compression == bi_bitfields && header_size == 40) {
            layout.palette_at += 12;
        }
    } else {
        fail_decode("BMP: unknown header size " + std::to_string(header_size));
    }
    return layout;
}

void set_size(BmpInfo& info, std::int32_t height) {
    if (height == INT32_MIN) {
        fail_decode("BMP: invalid image size");
    }
    info.top_down = height < 0;
    info.height = height < 0 ? -height : height;
    if (info.width <= 0 || info.height == 0) {
        fail_decode("BMP: invalid image size");
    }
}

void check_depth(BmpInfo& info) {
    const bool plain = info.compression == bi_rgb;
    const bool valid =
        ((info.bpp == 1 || info.bpp == 4 || info.bpp == 8 || info.bpp == 24 || info.bpp == 32) &&
         plain) ||
        ((info.bpp == 16 || info.bpp == 15 || info.bpp == 32) &&
         (plain || info.compression == bi_bitfields)) ||
        (info.bpp == 8 && info.compression == bi_rle8) ||
        (info.bpp == 4 && info.compression == bi_rle4);
    if (!valid) {
        fail_decode("BMP: unsupported bit depth " + std::to_string(info.bpp) + " or compression " +
                    std::to_string(info.compression));
    }
    if (info.bpp == 16 && plain) {
        info.bpp = 15;
    }
}

void read_palette(std::span<const std::uint8_t> bytes, const HeaderLayout& layout, BmpInfo& info) {
    if (layout.colours_used > 256) {
        fail_decode("BMP: invalid palette size");
    }
    const std::size_t count = layout.colours_used == 0 || layout.palette_entry == 3
                                  ? (1u << info.bpp)
                                  : layout.colours_used;
    const auto entry = static_cast<std::size_t>(layout.palette_entry);
    need(bytes, layout.palette_at + count * entry);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&info.palette[i * 4], &bytes[layout.palette_at + i * entry], 3);
    }
    info.colour = palette_is_colour(info);
}

BmpInfo parse_header(std::span<const std::uint8_t> bytes) {
    need(bytes, 18);
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        fail_decode("BMP: bad signature");
    }
    BmpInfo info;
    info.pixel_offset = u32(&bytes[10]);
    const HeaderLayout layout = read_info_header(bytes, info);
    set_size(info, layout.height);
    check_depth(info);
    if (info.bpp <= 8) {
        read_palette(bytes, layout, info);
    }
    info.channels = !info.colour ? 1 : (info.bpp == 32 && info.compression != bi_rgb) ? 4 : 3;
    return info;
}

std::size_t row_stride(const BmpInfo& info) {
    const int bits = info.bpp == 15 ? 16 : info.bpp;
    return ((static_cast<std::size_t>(info.width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

// One stored row to the output row.
void convert_row(const BmpInfo& info, const std::uint8_t* in, std::uint8_t* out) {
    const int w = info.width;
    switch (info.bpp) {
        case 1:
        case 4:
        case 8: {
            const int per_byte = 8 / info.bpp;
            const int mask = (1 << info.bpp) - 1;
            for (int x = 0; x < w; ++x) {
                const int shift = (per_byte - 1 - x % per_byte) * info.bpp;
                const int index = (in[x / per_byte] >> shift) & mask;
                const std::uint8_t* e = &info.palette[static_cast<std::size_t>(index) * 4];
                if (info.colour) {
                    std::memcpy(out + 3 * x, e, 3);
                } else {
                    out[x] = e[0];
                }
            }
            break;
        }
        case 15:
        case 16:
            for (int x = 0; x < w; ++x) {
                const int v = u16(in + 2 * x);
                out[3 * x] = static_cast<std::uint8_t>((v << 3) & 0xF8);
                if (info.bpp == 15) {
                    out[3 * x + 1] = static_cast<std::uint8_t>((v >> 2) & 0xF8);
                    out[3 * x + 2] = static_cast<std::uint8_t>((v >> 7) & 0xF8);
                } else {
                    out[3 * x + 1] = static_cast<std::uint8_t>((v >> 3) & 0xFC);
                    out[3 * x + 2] = static_cast<std::uint8_t>((v >> 8) & 0xF8);
                }
            }
            break;
        case 24:
            std::memcpy(out, in, static_cast<std::size_t>(w) * 3);
            break;
        case 32:
            if (info.channels == 4) {
                std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
            } else {
                for (int x = 0; x < w; ++x) {
                    std::memcpy(out + 3 * x, in + 4 * x, 3);
                }
            }
            break;
        default:
            break;
    }
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The bytes from the pixel offset on, checked to hold every row of an uncompressed image
// before the image is made.
std::span<const std::uint8_t> pixel_data(std::span<const std::uint8_t> bytes, const BmpInfo& info) {
    if (info.pixel_offset > bytes.size()) {
        fail_decode("BMP: premature end of file");
    }
    const std::span<const std::uint8_t> data = bytes.subspan(info.pixel_offset);
    const std::size_t least = info.run_length() ? 2 : row_stride(info);  // RLE: one escape
    const std::size_t rows = info.run_length() ? 1 : static_cast<std::size_t>(info.height);
    if (data.size() / least < rows) {
        fail_decode("BMP: premature end of file");
    }
    return data;
}

cv::Mat decode_rows(std::span<const std::uint8_t> data, const BmpInfo& info) {
    cv::Mat image(info.height, info.width, CV_8UC(info.channels));
    const std::size_t stride = row_stride(info);
    for (int r = 0; r < info.height; ++r) {
        const int y = info.top_down ? r : info.height - 1 - r;
        convert_row(info, data.data() + static_cast<std::size_t>(r) * stride,
                    image.ptr<std::uint8_t>(y));
    }
    return image;
}

// ---- run-length 4 and 8 bits ----

class RunLengthReader {
  public:
    RunLengthReader(std::span<const std::uint8_t> data, const BmpInfo& info)
        : data_(data),
          info_(info),
          image_(info.height, info.width, CV_8UC(info.channels), first_colour(info)) {}

    cv::Mat decode() {
        while (at_ < data_.size() || row_ < info_.height) {
            const std::uint8_t count = next();
            const std::uint8_t value = next();
            if (count > 0) {
                put_run(count, value);
            } else if (!escape(value)) {
                return image_;
            }
        }
        return image_;  // every row ended: the data may stop without the final mark
    }

  private:
    static cv::Scalar first_colour(const BmpInfo& info) {
        const std::uint8_t* e = info.palette.data();
        return {static_cast<double>(e[0]), static_cast<double>(e[1]), static_cast<double>(e[2])};
    }

    std::uint8_t next() {
        if (at_ >= data_.size()) {
            fail_decode("BMP: run-length data ends inside row " + std::to_string(row_));
        }
        return data_[at_++];
    }

    // The escape after a zero count; false at the end of the image.
    bool escape(std::uint8_t code) {
        switch (code) {
            case 0:  // end of the row
                x_ = 0;
                ++row_;
                return true;
            case 1:  // end of the image
                return false;
            case 2: {  // move right and down
                const int dx = next();
                const int dy = next();
                if (x_ + dx > info_.width || row_ + dy >= info_.height) {
                    fail_decode("BMP: run-length move past the image");
                }
                x_ += dx;
                row_ += dy;
                return true;
            }
            default:
                put_literal(code);
                return true;
        }
    }

    void check_room(int count) {
        if (row_ >= info_.height) {
            fail_decode("BMP: run-length data past the end of the image");
        }
        if (x_ + count > info_.width) {
            fail_decode("BMP: run past the end of row " + std::to_string(row_));
        }
    }

    // `count` pixels alternating between the two indices (the same one for 8 bits).
    void put_run(int count, std::uint8_t value) {
        check_room(count);
        for (int i = 0; i < count; ++i) {
            put((info_.bpp == 8) ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
        }
    }

    // `count` indices stored as they are, padded to a 16-bit boundary.
    void put_literal(int count) {
        check_room(count);
        const std::size_t bytes = info_.bpp == 8 ? static_cast<std::size_t>(count)
                                                 : static_cast<std::size_t>(count + 1) / 2;
        if (data_.size() - at_ < bytes + bytes % 2) {
            fail_decode("BMP: run-length data cut short");
        }
        for (int i = 0; i < count; ++i) {
            const std::uint8_t b =
                data_[at_ + static_cast<std::size_t>(info_.bpp == 8 ? i : i / 2)];
            put(info_.bpp == 8 ? b : (i % 2 == 0 ? b >> 4 : b & 0x0F));
        }
        at_ += bytes + bytes % 2;
    }

    void put(int index) {
        const int y = info_.top_down ? row_ : info_.height - 1 - row_;
        const std::uint8_t* e = &info_.palette[static_cast<std::size_t>(index) * 4];
        std::uint8_t* out = image_.ptr<std::uint8_t>(y) + x_ * info_.channels;
        if (info_.channels == 3) {
            std::memcpy(out, e, 3);
        } else {
            out[0] = e[0];
        }
        ++x_;
    }

    std::span<const std::uint8_t> data_;
    const BmpInfo& info_;
    cv::Mat image_;
    std::size_t at_ = 0;
    int x_ = 0;
    int row_ = 0;  // in stored order: the first row stored is row 0
};

}  // namespace

Header read_bmp_header(std::span<const std::uint8_t> bytes) {
    const BmpInfo info = parse_header(bytes);
    return {info.width, info.height, info.channels};
}

cv::Mat decode_bmp(std::span<const std::uint8_t> bytes) {
    const BmpInfo info = parse_header(bytes);
    const std::span<const std::uint8_t> data = pixel_data(bytes, info);
    if (info.run_length()) {
        return RunLengthReader(data, info).decode();
    }
    return decode_rows(data, info);
}

std::vector<std::uint8_t> encode_bmp(const cv::Mat& image) {
    const int channels = image.channels();
    const std::size_t width_bytes =
        static_cast<std::size_t>(image.cols) * static_cast<std::size_t>(channels);
    const std::size_t stride = (width_bytes + 3) & ~std::size_t{3};
    const std::size_t palette_size = channels == 1 ? 1024 : 0;
    const std::size_t header_size = 14 + 40 + palette_size;
    const std::size_t file_size = header_size + stride * static_cast<std::size_t>(image.rows);
    if (file_size > 0xFFFFFFFFu) {
        throw EngineError("图片编码失败: .bmp 图片太大");
    }
    std::vector<std::uint8_t> out(file_size, 0);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    put_u32(h + 2, static_cast<std::uint32_t>(file_size));
    put_u32(h + 10, static_cast<std::uint32_t>(header_size));
    put_u32(h + 14, 40);
    put_u32(h + 18, static_cast<std::uint32_t>(image.cols));
    put_u32(h + 22, static_cast<std::uint32_t>(image.rows));
    h[26] = 1;
    h[28] = static_cast<std::uint8_t>(channels * 8);
    for (std::size_t i = 0; i < palette_size / 4; ++i) {
        std::uint8_t* e = h + 54 + 4 * i;
        e[0] = e[1] = e[2] = static_cast<std::uint8_t>(i);
    }
    for (int y = 0; y < image.rows; ++y) {
        std::memcpy(h + header_size + stride * static_cast<std::size_t>(image.rows - 1 - y),
                    image.ptr<std::uint8_t>(y), width_bytes);
    }
    return out;
}

}  // namespace engine::codec
