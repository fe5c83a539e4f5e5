// The EXIF orientation tag, read from the file's bytes beside the decoder: JPEG (APP1),
// PNG (eXIf) and WebP (EXIF chunk). TIFF is not read here: libtiff's RGBA reader, which
// decodes most TIFF files, already turns the page by the tag as it reads.

#include "engine/image_codec.h"

#include "codec_formats.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <optional>

namespace engine {

namespace {

using Bytes = std::span<const std::uint8_t>;
// Finds how a JPEG, PNG or WebP image must be turned for display, and turns decoded pixels to
// match. read_orientation picks a walker by sniffed format; the walker steps over segments or
// chunks until it finds the EXIF payload, which orientation_in_tiff parses. Damaged, cut-short or
// absent data ends in this value, 1, instead of an error. oriented is separate and takes the
// number found, so the caller joins the two.
constexpr int upright = 1;

std::uint32_t big_endian(Bytes b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

std::uint32_t little_endian(Bytes b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) {
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// The length test comes first, so memcmp stays inside b. strlen stops at a zero byte, so text
// can't hold one.
bool starts_with(Bytes b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

// Tag 0x0112 in the first directory of a TIFF structure (EXIF's container).
int orientation_in_tiff(Bytes t) {
    // Offsets inside the structure count from its byte-order mark, so the six-byte prefix has to
    // go first; left in, each later read would land six bytes early.
    if (starts_with(t, 0, "Exif")) {
        t = t.size() >= 6 ? t.subspan(6) : Bytes{};
    }
    if (t.size() < 8) {
        return upright;
    }
    const bool little = starts_with(t, 0, "II");
    if (!little && !starts_with(t, 0, "MM")) {
        return upright;
    }
    const auto read = [&](std::size_t at, int n) {
        return little ? little_endian(t, at, n) : big_endian(t, at, n);
    };
    const std::size_t directory = read(4, 4);
    // Testing directory against the size first keeps the unsigned subtraction from wrapping; the
    // two bytes are for the entry count.
    if (directory > t.size() || t.size() - directory < 2) {
        return upright;
    }
    const std::size_t entries = read(directory, 2);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = directory + 2 + 12 * i;
        if (at + 12 > t.size()) {
            break;
        }
        if (read(at, 2) == 0x0112 && read(at + 2, 2) == 3) {  // SHORT
            // A SHORT fills the first two bytes of the four-byte value field in either byte order.
            // Big-endian 00 06 00 00 gives 6 here, while a four-byte read would give 0x00060000.
            const std::uint32_t value = read(at + 8, 2);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : upright;
        }
    }
    return upright;
}

// Markers up to the first scan; APP1 segments that hold "Exif\0\0".
int jpeg_orientation(Bytes b) {
    std::size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        const std::size_t length = big_endian(b, at + 2, 2);
        // The length counts its own two bytes but not the marker. Below 2, the length - 2 used for
        // the payload would wrap.
        if (length < 2 || at + 2 + length > b.size()) {
            break;
        }
        if (marker == 0xE1 && starts_with(b, at + 4, "Exif")) {
            return orientation_in_tiff(b.subspan(at + 4, length - 2));
        }
        at += 2 + length;
    }
    return upright;
}

int png_orientation(Bytes b) {
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const std::size_t length = big_endian(b, at, 4);
        // The loop condition guarantees 12 bytes for length, type and checksum, so this
        // subtraction can't wrap.
        if (length > b.size() - at - 12) {
            break;
        }
        if (starts_with(b, at + 4, "eXIf")) {
            return orientation_in_tiff(b.subspan(at + 8, length));
        }
        if (starts_with(b, at + 4, "IDAT")) {
            break;  // the tag counts only ahead of the image data
        }
        at += 12 + length;
    }
    return upright;
}

int webp_orientation(Bytes b) {
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::size_t length = little_endian(b, at + 4, 4);
        if (length > b.size() - at - 8) {
            break;
        }
        if (starts_with(b, at, "EXIF")) {
            return orientation_in_tiff(b.subspan(at + 8, length));
        }
        // Chunks are padded to even size, and the padding isn't in length: 5 bytes of data advance
        // 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    return upright;
}

}  // namespace

int read_orientation(std::span<const std::uint8_t> bytes) {
    // Unrecognised or empty bytes are treated as bmp, which yields upright instead of throwing.
    switch (codec::sniff_format(bytes).value_or(codec::Format::bmp)) {
        case codec::Format::jpeg:
            return jpeg_orientation(bytes);
        case codec::Format::png:
            return png_orientation(bytes);
        case codec::Format::webp:
            return webp_orientation(bytes);
        case codec::Format::tiff:
        case codec::Format::bmp:
        // libheif applies the file's own rotation and mirroring while decoding.
        case codec::Format::heif:
            break;
    }
    return upright;
}

// Orientations 5 to 8 swap width and height. For 1 or an unlisted number the result shares its
// pixels with the input.
cv::Mat oriented(const cv::Mat& image, int orientation) {
    cv::Mat out;
    switch (orientation) {
        case 2:
            cv::flip(image, out, 1);
            return out;
        case 3:
            cv::rotate(image, out, cv::ROTATE_180);
            return out;
        case 4:
            cv::flip(image, out, 0);
            return out;
        case 5:
            cv::transpose(image, out);
            return out;
        case 6:
            cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
            return out;
        case 7:
            // Transposing and then flipping both axes mirrors across the other diagonal: rows ab,
            // cd become ac, bd and then db, ca.
            cv::transpose(image, out);
            cv::flip(out, out, -1);
            return out;
        case 8:
            cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            return out;
        default:
            return image;
    }
}

}  // namespace engine
