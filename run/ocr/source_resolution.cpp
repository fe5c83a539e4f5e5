/*
 * Reads the vertical resolution out of the first bytes of an image file. page_resolution loads the
 * head, stated_resolution picks a parser by the file's signature, and the parser converts the
 * stored density to dots per inch. Each parser checks the length before it reads a field, and each
 * result passes through plausible. Whatever is cut short, unknown or out of range ends as nullopt,
 * which page_resolution turns into the default.
 */
#include "source_resolution.h"

#include "run/ocr_reader.h"

#include <cmath>
#include <fstream>
#include <string_view>
#include <vector>

namespace run {

namespace {

// The headers that carry a resolution sit at the start of these formats.
constexpr std::size_t head_length = 64 * 1024;
constexpr double inch_in_metres = 0.0254;
constexpr double inch_in_centimetres = 2.54;
constexpr int lowest_dpi = 10;
constexpr int highest_dpi = 10000;

// None of these readers checks bounds: the caller must know that the bytes from `at` on are inside
// the span.
unsigned read_be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<unsigned>(b[at] << 8U | b[at + 1]);
}
std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(read_be16(b, at)) << 16U | read_be16(b, at + 2);
}
std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8U |
           static_cast<std::uint32_t>(b[at + 2]) << 16U |
           static_cast<std::uint32_t>(b[at + 3]) << 24U;
}

std::optional<int> plausible(double dpi) {
    const long rounded = std::lround(dpi);
    // Both limits are allowed. A stored density of 0 is turned away here as well.
    if (rounded < lowest_dpi || rounded > highest_dpi) {
        return std::nullopt;
    }
    return static_cast<int>(rounded);
}

bool starts_with(std::span<const std::uint8_t> b, std::string_view magic) {
    if (b.size() < magic.size()) {
        return false;
    }
    for (std::size_t i = 0; i < magic.size(); ++i) {
        // The cast matters where char is signed: '\xFF' would be -1 and never equal the byte 255.
        if (b[i] != static_cast<std::uint8_t>(magic[i])) {
            return false;
        }
    }
    return true;
}

// APP0 "JFIF\0", version (2), units (1: per inch, 2: per cm), X and Y density.
std::optional<int> jfif_resolution(std::span<const std::uint8_t> b) {
    // Offsets from the file start: the marker at 2, its length at 4, "JFIF\0" at 6, the version at
    // 11, units at 13, X at 14 and Y at 16.
    constexpr std::size_t app0 = 2, units = 13, y_density = 16;
    if (b.size() < y_density + 2 || b[app0] != 0xFF || b[app0 + 1] != 0xE0 ||
        !starts_with(b.subspan(app0 + 4), std::string_view("JFIF\0", 5))) {
        return std::nullopt;
    }
    const double density = read_be16(b, y_density);
    if (b[units] == 1) {
        return plausible(density);
    }
    if (b[units] == 2) {
        // 118 dots per cm give 299.72, rounded to 300.
        return plausible(density * inch_in_centimetres);
    }
    return std::nullopt;
}

// Chunks after the signature: length, type, data, CRC; pHYs is x, y per unit, unit (1: m).
std::optional<int> png_resolution(std::span<const std::uint8_t> b) {
    // The PNG signature takes the first 8 bytes.
    std::size_t at = 8;
    while (at + 8 <= b.size()) {
        const std::uint32_t length = read_be32(b, at);
        const auto type = b.subspan(at + 4, 4);
        if (starts_with(type, "pHYs") && at + 8 + 9 <= b.size()) {
            if (b[at + 8 + 8] != 1) {
                return std::nullopt;
            }
            // Y follows the four bytes of X: 11811 per metre give 299.9994, rounded to 300.
            return plausible(read_be32(b, at + 8 + 4) * inch_in_metres);
        }
        // A chunk longer than the whole head ends beyond it, so nothing after it could be read;
        // stopping here also keeps `at` from overflowing.
        if (starts_with(type, "IDAT") || length > b.size()) {
            return std::nullopt;  // pHYs must come before the image data
        }
        // 12 covers length, type and CRC. A 13-byte IHDR at 8 puts the next chunk at 33.
        at += 12 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

// BITMAPINFOHEADER (40 bytes or longer): vertical pixels per metre at offset 42.
std::optional<int> bmp_resolution(std::span<const std::uint8_t> b) {
    constexpr std::size_t header_size = 14, y_per_metre = 42;
    if (b.size() < y_per_metre + 4 || read_le32(b, header_size) < 40) {
        return std::nullopt;
    }
    // The field is signed in the format. Read as unsigned, a negative value becomes far too large
    // and plausible rejects it.
    return plausible(static_cast<double>(read_le32(b, y_per_metre)) * inch_in_metres);
}

}  // namespace

std::optional<int> stated_resolution(std::span<const std::uint8_t> head) {
    if (starts_with(head, "\xFF\xD8")) {
        return jfif_resolution(head);
    }
    if (starts_with(head, "\x89PNG\r\n\x1A\n")) {
        return png_resolution(head);
    }
    if (starts_with(head, "BM")) {
        return bmp_resolution(head);
    }
    return std::nullopt;
}

int page_resolution(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> head(head_length);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A short file leaves fewer bytes, and one that cannot be opened leaves none; the empty head
    // then leads to the default.
    head.resize(static_cast<std::size_t>(in.gcount()));
    return stated_resolution(head).value_or(default_page_dpi);
}

}  // namespace run
