// HEIC/HEIF and AVIF through libheif (HEVC decoded by libde265, AV1 by dav1d or aom): the
// primary image with libheif's default transformations (rotation, mirroring, cropping)
// applied, as B,G,R or, with alpha, B,G,R,A. 10- and 12-bit samples keep their high byte,
// as 16-bit PNG does. Results are written through libheif at quality 90: HEVC (x265) for
// .heic and .heif, AV1 (aom) for .avif; a grey result is written as colour.

#include "codec_formats.h"
#include "engine/image_codec.h"
#include "engine/thread_limit.h"

#include <libheif/heif.h>

#include <memory>
#include <mutex>
#include <string>

namespace engine::codec {

namespace {

struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderRelease {
    void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;
using Encoder = std::unique_ptr<heif_encoder, EncoderRelease>;

// libheif registers its decoders and encoders once per process.
void initialise_libheif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

void check_decode(const heif_error& error) {
    if (error.code != heif_error_Ok) {
        fail_decode(std::string("HEIF: ") + error.message);
    }
}

// The parsed file, which reads `bytes` in place: they must outlive it.
struct Opened {
    Context context;
    Handle primary;
};

// Sides up to this are parsed for the header, so that a file claiming a size beyond the
// memory budget is refused by the budget; decoding keeps libheif's own, lower limit.
constexpr int header_side_limit = 1 << 20;

Opened open_primary(std::span<const std::uint8_t> bytes, bool header_only) {
    initialise_libheif();
    Opened file{Context(heif_context_alloc()), nullptr};
    if (header_only) {
        heif_context_set_maximum_image_size_limit(file.context.get(), header_side_limit);
    }
    check_decode(heif_context_read_from_memory_without_copy(file.context.get(), bytes.data(),
                                                            bytes.size(), nullptr));
    heif_image_handle* primary = nullptr;
    check_decode(heif_context_get_primary_image_handle(file.context.get(), &primary));
    file.primary.reset(primary);
    return file;
}

// The luma bit depth, refused unless 8, 10 or 12 (what HEVC and AV1 photographs carry).
int checked_bit_depth(const heif_image_handle* handle) {
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    if (bits != 8 && bits != 10 && bits != 12) {
        fail_decode("HEIF: unsupported bit depth " + std::to_string(bits));
    }
    return bits;
}

// R,G,B(,A) samples of `bits` bits, one or two bytes each, to B,G,R(,A) bytes.
template <typename Sample>
void to_bgr(const heif_image* image, int channels, int bits, cv::Mat& out) {
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane == nullptr) {
        fail_decode("HEIF: decoded image has no pixels");
    }
    const int shift = bits - 8;
    for (int y = 0; y < out.rows; ++y) {
        const auto* in =
            reinterpret_cast<const Sample*>(plane + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* o = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < out.cols * channels; x += channels) {
            o[x] = static_cast<std::uint8_t>(in[x + 2] >> shift);
            o[x + 1] = static_cast<std::uint8_t>(in[x + 1] >> shift);
            o[x + 2] = static_cast<std::uint8_t>(in[x] >> shift);
            if (channels == 4) {
                o[x + 3] = static_cast<std::uint8_t>(in[x + 3] >> shift);
            }
        }
    }
}

heif_compression_format compression_for(const std::string& extension) {
    return extension == ".avif" ? heif_compression_AV1 : heif_compression_HEVC;
}

// The result as 8-bit interleaved R,G,B(,A); grey is spread to the three channels.
Image rgb_image_of(const cv::Mat& image, const std::string& extension) {
    const bool alpha = image.channels() == 4;
    heif_image* created = nullptr;
    const heif_error made = heif_image_create(
        image.cols, image.rows, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &created);
    Image out(created);
    if (made.code != heif_error_Ok ||
        heif_image_add_plane(out.get(), heif_channel_interleaved, image.cols, image.rows, 8).code !=
            heif_error_Ok) {
        throw EngineError("图片编码失败: " + extension);
    }
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(out.get(), heif_channel_interleaved, &stride);
    const int in_channels = image.channels();
    const int out_channels = alpha ? 4 : 3;
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* in = image.ptr<std::uint8_t>(y);
        std::uint8_t* o = plane + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < image.cols; ++x, in += in_channels, o += out_channels) {
            o[0] = in[in_channels == 1 ? 0 : 2];
            o[1] = in[in_channels == 1 ? 0 : 1];
            o[2] = in[0];
            if (alpha) {
                o[3] = in[3];
            }
        }
    }
    return out;
}

heif_error append_bytes(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

Header read_heif_header(std::span<const std::uint8_t> bytes) {
    const Opened file = open_primary(bytes, true);
    const heif_image_handle* primary = file.primary.get();
    const int bits = checked_bit_depth(primary);
    // The decoded Y,Cb,Cr planes, libheif's planar and interleaved R,G,B(,A) on the way to
    // ours: about 10 bytes a pixel, twice that for samples of two bytes.
    const std::uint64_t bytes_per_pixel = bits == 8 ? 10 : 20;
    const int width = heif_image_handle_get_width(primary);
    const int height = heif_image_handle_get_height(primary);
    return {
        width, height, heif_image_handle_has_alpha_channel(primary) ? 4 : 3,
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * bytes_per_pixel};
}

cv::Mat decode_heif(std::span<const std::uint8_t> bytes) {
    const Opened file = open_primary(bytes, false);
    heif_context_set_max_decoding_threads(file.context.get(), usable_threads());
    const heif_image_handle* primary = file.primary.get();
    const int bits = checked_bit_depth(primary);
    const bool alpha = heif_image_handle_has_alpha_channel(primary) != 0;
    const heif_chroma chroma =
        bits == 8
            ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
            : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
    heif_image* decoded = nullptr;
    // No options: libheif's defaults, which apply the file's transformations.
    check_decode(heif_decode_image(primary, &decoded, heif_colorspace_RGB, chroma, nullptr));
    const Image image(decoded);
    const int channels = alpha ? 4 : 3;
    cv::Mat out(heif_image_get_height(decoded, heif_channel_interleaved),
                heif_image_get_width(decoded, heif_channel_interleaved), CV_8UC(channels));
    if (bits == 8) {
        to_bgr<std::uint8_t>(decoded, channels, 8, out);
    } else {
        to_bgr<std::uint16_t>(
            decoded, channels,
            heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved), out);
    }
    return out;
}

std::vector<std::uint8_t> encode_heif(const cv::Mat& image, const std::string& extension) {
    initialise_libheif();
    const Context context(heif_context_alloc());
    heif_encoder* found = nullptr;
    const heif_error no_encoder =
        heif_context_get_encoder_for_format(context.get(), compression_for(extension), &found);
    const Encoder encoder(found);
    if (no_encoder.code != heif_error_Ok) {
        throw EngineError("图片编码失败: " + extension + " (" + no_encoder.message + ")");
    }
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    const Image rgb = rgb_image_of(image, extension);
    const heif_error encoded =
        heif_context_encode_image(context.get(), rgb.get(), encoder.get(), nullptr, nullptr);
    if (encoded.code != heif_error_Ok) {
        throw EngineError("图片编码失败: " + extension + " (" + encoded.message + ")");
    }
    std::vector<std::uint8_t> out;
    heif_writer writer{1, append_bytes};
    if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok) {
        throw EngineError("图片编码失败: " + extension);
    }
    return out;
}

}  // namespace engine::codec
