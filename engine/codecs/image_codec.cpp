/*
 * Routes image data to the codec for its format: by leading bytes when reading, by extension when
 * writing. The header and decode functions go through format_of, which turns a failed sniff into
 * an EngineError, so the codecs are called just for content that matched a signature.
 * normalize_layout and grey_of are separate steps that the decode functions here don't call.
 * Encoding is strict instead: encode_image rejects anything but 8-bit images with 1, 3 or 4
 * channels, the layouts normalize_layout produces.
 */
#include "engine/image_codec.h"

#include "codec_formats.h"

#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

// Samples of any depth to 8 bits: 16-bit keep their high byte, float clamped to 0..1 and
// scaled to 0..255, other integer depths saturated.
cv::Mat to_8bit(const cv::Mat& image) {
    // An image already in 8 bits is returned as is, sharing its pixels with the caller's Mat.
    if (image.depth() == CV_8U) {
        return image;
    }
    cv::Mat out;
    switch (image.depth()) {
        case CV_16U: {
            out.create(image.size(), CV_MAKETYPE(CV_8U, image.channels()));
            // Counts samples, not pixels, as channels are interleaved: 4 columns of 3 channels
            // make 12. Rows are fetched one by one because a Mat may have padding between them.
            const int n = image.cols * image.channels();
            for (int y = 0; y < image.rows; ++y) {
                const std::uint16_t* in = image.ptr<std::uint16_t>(y);
                std::uint8_t* o = out.ptr<std::uint8_t>(y);
                for (int i = 0; i < n; ++i) {
                    // Takes the high byte without rounding: 65535 gives 255, 256 gives 1 and 255
                    // gives 0.
                    o[i] = static_cast<std::uint8_t>(in[i] >> 8);
                }
            }
            break;
        }
        case CV_32F:
        case CV_64F: {
            cv::Mat clamped;
            cv::max(image, 0.0, clamped);
            cv::min(clamped, 1.0, clamped);
            // convertTo rounds to the nearest integer: 0.5 becomes 127.5 and then 128, while 1.7
            // was clamped to 1 and gives 255.
            clamped.convertTo(out, CV_8U, 255.0);
            break;
        }
        default:
            // Values outside the range stick to its ends: -5 becomes 0 and 300 becomes 255.
            image.convertTo(out, CV_8U);
            break;
    }
    return out;
}

// Empty input gets its own message; otherwise it would be reported as unknown or damaged content.
codec::Format format_of(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        throw EngineError("无法识别的图片内容: 文件为空");
    }
    const std::optional<codec::Format> format = codec::sniff_format(bytes);
    if (!format) {
        throw EngineError("无法识别的图片内容: 不是可解码的图片，或文件已损坏");
    }
    return *format;
}

// The size test must stay first, since it keeps the iterator within bytes. The cast matters where
// char is signed: 0x89 would otherwise compare as a negative number and never match.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    return bytes.size() >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

namespace codec {

// Looks at content alone, never at a file name. The sv suffix keeps the zero bytes inside the TIFF
// signatures, which a plain C string would cut off.
std::optional<Format> sniff_format(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\xFF\xD8\xFF"sv)) {
        return Format::jpeg;
    }
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv)) {
        return Format::png;
    }
    // Bytes 4 to 7 hold the RIFF size and vary, so they are skipped. RIFF alone isn't enough, as
    // other media use the same container.
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBPVP"sv, 8)) {
        return Format::webp;
    }
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) ||
        starts_with(bytes, "II+\0"sv) || starts_with(bytes, "MM\0+"sv)) {
        return Format::tiff;
    }
    if (starts_with(bytes, "BM"sv)) {
        return Format::bmp;
    }
    // An ISO media file whose brand libheif knows (heic, heix, mif1, avif, ...).
    if (starts_with(bytes, "ftyp"sv, 4)) {
        // At most 64 bytes are passed, which also keeps the size within int for huge files.
        const heif_filetype_result kind = heif_check_filetype(
            bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 64)));
        // A file libheif recognises but reports as unsupported still counts as heif, so it goes on
        // to the heif codec instead of being rejected as unknown content.
        if (kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported) {
            return Format::heif;
        }
    }
    return std::nullopt;
}

void fail_decode(const std::string& reason) {
    throw EngineError("无法识别的图片内容: " + reason);
}

}  // namespace codec

// Brings a decoded Mat to 8 bits and 1, 3 or 4 channels. The result may share pixels with the
// input when nothing had to change.
cv::Mat normalize_layout(const cv::Mat& decoded) {
    cv::Mat image = to_8bit(decoded);
    switch (image.channels()) {
        case 1:
        case 3:
        case 4:
            return image;
        case 2: {  // grey + alpha keeps the grey
            cv::Mat grey;
            cv::extractChannel(image, grey, 0);
            return grey;
        }
        default: {  // more channels than B,G,R,A: the first four are taken
            cv::Mat bgra;
            // mixChannels writes into memory that already exists, so bgra is allocated inside the
            // argument. The vector's copy of the header shares that memory, which is how the
            // pixels reach bgra. The index pairs read source, destination.
            cv::mixChannels(std::vector<cv::Mat>{image},
                            std::vector<cv::Mat>{bgra = cv::Mat(image.size(), CV_8UC4)},
                            std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3});
            return bgra;
        }
    }
}

// A single-channel image comes back sharing its pixels, so writing to the result would change the
// input too.
cv::Mat grey_of(const cv::Mat& image) {
    if (image.channels() == 1) {
        return image;
    }
    cv::Mat grey;
    cv::cvtColor(image, grey, image.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    return grey;
}

ImageHeader read_image_header(std::span<const std::uint8_t> bytes) {
    ImageHeader h;
    switch (format_of(bytes)) {
        case codec::Format::jpeg:
            h = codec::read_jpeg_header(bytes);
            break;
        case codec::Format::png:
            h = codec::read_png_header(bytes);
            break;
        case codec::Format::webp:
            h = codec::read_webp_header(bytes);
            break;
        case codec::Format::tiff:
            h = codec::read_tiff_header(bytes);
            break;
        case codec::Format::bmp:
            h = codec::read_bmp_header(bytes);
            break;
        case codec::Format::heif:
            h = codec::read_heif_header(bytes);
            break;
    }
    return h;
}

cv::Mat decode_image(std::span<const std::uint8_t> bytes) {
    switch (format_of(bytes)) {
        case codec::Format::jpeg:
            return codec::decode_jpeg(bytes);
        case codec::Format::png:
            return codec::decode_png(bytes);
        case codec::Format::webp:
            return codec::decode_webp(bytes);
        case codec::Format::tiff:
            return codec::decode_tiff(bytes);
        case codec::Format::bmp:
            return codec::decode_bmp(bytes);
        case codec::Format::heif:
            return codec::decode_heif(bytes);
    }
    // Reached only if a Format value has no case above; the caller would then get an empty Mat,
    // not an exception.
    return {};
}

// Only JPEG has a reduced path; other formats come back at full size, so callers can't rely on the
// result being smaller.
cv::Mat decode_image_reduced(std::span<const std::uint8_t> bytes, cv::Size cover) {
    if (format_of(bytes) != codec::Format::jpeg) {
        return decode_image(bytes);
    }
    const ImageHeader h = codec::read_jpeg_header(bytes);
    return codec::decode_jpeg_reduced(bytes,
                                      codec::jpeg_reduction_covering({h.width, h.height}, cover));
}

bool is_image_extension(std::string_view extension) {
    return std::find(image_extensions.begin(), image_extensions.end(), extension) !=
           image_extensions.end();
}

// The match is exact, with the leading dot and letter case included. ".tif" is accepted here in
// addition to the image_extensions list.
bool can_encode(const std::string& extension) {
    return is_image_extension(extension) || extension == ".tif";
}

std::vector<std::uint8_t> encode_image(const cv::Mat& image, const std::string& extension) {
    if (!can_encode(extension)) {
        throw EngineError("不支持的输出格式: \"" + extension + "\"");
    }
    if (image.depth() != CV_8U ||
        (image.channels() != 1 && image.channels() != 3 && image.channels() != 4)) {
        throw EngineError("图片编码失败: " + extension);
    }
    if (extension == ".jpg" || extension == ".jpeg") {
        return codec::encode_jpeg(image);
    }
    if (extension == ".png") {
        return codec::encode_png(image);
    }
    if (extension == ".webp") {
        return codec::encode_webp(image);
    }
    if (extension == ".bmp") {
        return codec::encode_bmp(image);
    }
    if (extension == ".heic" || extension == ".heif" || extension == ".avif") {
        return codec::encode_heif(image, extension);
    }
    // Takes whatever can_encode accepts and no branch above handles, such as ".tif". A new entry
    // in image_extensions needs its own branch, or it would be written as TIFF.
    return codec::encode_tiff(image);
}

}  // namespace engine
