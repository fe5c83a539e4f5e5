// BMP, our own reader and writer (the format is a header and rows of pixels).
// Reading gives the layouts OpenCV's reader gives: palette images whose colours are all
// grey as one grey channel, other palette, 15/16-bit, 24-bit and plain 32-bit images as
// B,G,R, 32-bit images with bit fields as B,G,R,A.
// Writing is OpenCV's: 8-bit grey with a grey palette, 24-bit B,G,R, 32-bit B,G,R,A;
// bottom-up rows, no compression.

#include "codec_formats.h"
#include "engine/image_codec.h"

#include <array>
#include <cstring>

namespace engine::codec {

namespace {

constexpr std::uint32_t bi_rgb = 0, bi_bitfields = 3;  // run-length compression is refused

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

BmpInfo parse_header(std::span<const std::uint8_t> bytes) {
    need(bytes, 18);
    if (bytes[0] != 'B' || bytes[1] != 'M') {
        fail_decode("BMP: bad signature");
    }
    BmpInfo info;
    info.pixel_offset = u32(&bytes[10]);
    const std::uint32_t header_size = u32(&bytes[14]);
    need(bytes, 14 + std::size_t{header_size});
    const std::uint8_t* h = &bytes[14];
    std::uint32_t colours_used = 0;
    std::size_t palette_at = 14 + std::size_t{header_size};
    int palette_entry = 4;
    std::int32_t height = 0;
    if (header_size == 12) {  // OS/2 core header
        info.width = u16(h + 4);
        height = static_cast<std::int16_t>(u16(h + 6));
        info.bpp = u16(h + 10);
        palette_entry = 3;
    } else if (header_size >= 40) {
        info.width = static_cast<std::int32_t>(u32(h + 4));
        height = static_cast<std::int32_t>(u32(h + 8));
        info.bpp = u16(h + 14);
        info.compression = u32(h + 16);
        colours_used = u32(h + 32);
        if (info.compression == bi_bitfields && info.bpp == 16) {
            // The masks follow a 40-byte header and sit inside the larger ones.
            need(bytes, 14 + 40 + 12);
            read_masks_16(info, h + 40);
            if (header_size == 40) {
                palette_at += 12;
            }
        } else if (info.compression == bi_bitfields && header_size == 40) {
            palette_at += 12;
        }
    } else {
        fail_decode("BMP: unknown header size " + std::to_string(header_size));
    }
    if (height == INT32_MIN) {
        fail_decode("BMP: invalid image size");
    }
    info.top_down = height < 0;
    info.height = height < 0 ? -height : height;
    if (info.width <= 0 || info.height == 0) {
        fail_decode("BMP: invalid image size");
    }
    const bool plain = info.compression == bi_rgb;
    const bool valid =
        ((info.bpp == 1 || info.bpp == 4 || info.bpp == 8 || info.bpp == 24 || info.bpp == 32) &&
         plain) ||
        ((info.bpp == 16 || info.bpp == 15 || info.bpp == 32) &&
         (plain || info.compression == bi_bitfields));
    if (!valid) {
        fail_decode("BMP: unsupported bit depth " + std::to_string(info.bpp) + " or compression " +
                    std::to_string(info.compression));
    }
    if (info.bpp == 16 && plain) {
        info.bpp = 15;
    }
    if (info.bpp <= 8) {
        if (colours_used > 256) {
            fail_decode("BMP: invalid palette size");
        }
        const std::size_t count =
            colours_used == 0 || palette_entry == 3 ? (1u << info.bpp) : colours_used;
        need(bytes, palette_at + count * static_cast<std::size_t>(palette_entry));
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(&info.palette[i * 4],
                        &bytes[palette_at + i * static_cast<std::size_t>(palette_entry)], 3);
        }
        info.colour = palette_is_colour(info);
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

}  // namespace

Header read_bmp_header(std::span<const std::uint8_t> bytes) {
    const BmpInfo info = parse_header(bytes);
    return {info.width, info.height, info.channels};
}

cv::Mat decode_bmp(std::span<const std::uint8_t> bytes) {
    const BmpInfo info = parse_header(bytes);
    cv::Mat image(info.height, info.width, CV_8UC(info.channels));
    if (info.pixel_offset > bytes.size()) {
        fail_decode("BMP: premature end of file");
    }
    const std::span<const std::uint8_t> data = bytes.subspan(info.pixel_offset);
    const std::size_t stride = row_stride(info);
    if (data.size() / stride < static_cast<std::size_t>(info.height)) {
        fail_decode("BMP: premature end of file");
    }
    for (int r = 0; r < info.height; ++r) {
        const int y = info.top_down ? r : info.height - 1 - r;
        convert_row(info, data.data() + static_cast<std::size_t>(r) * stride,
                    image.ptr<std::uint8_t>(y));
    }
    return image;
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
