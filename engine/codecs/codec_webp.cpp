// WebP through libwebp: a still image as B,G,R or, with alpha, B,G,R,A (as OpenCV's reader
// gives it); an animation gives its first frame as the player shows it. Results are
// written lossless, as OpenCV's writer does by default.

#include "codec_formats.h"
#include "engine/image_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace engine::codec {

namespace {

std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "WebP: out of memory";
        case VP8_STATUS_INVALID_PARAM:
            return "WebP: invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "WebP: bitstream error (corrupt data)";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "WebP: unsupported feature";
        case VP8_STATUS_SUSPENDED:
            return "WebP: decoding suspended";
        case VP8_STATUS_USER_ABORT:
            return "WebP: decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "WebP: premature end of data";
        default:
            return "WebP: unknown error";
    }
}

WebPBitstreamFeatures features_of(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) {
        fail_decode(status_text(status));
    }
    return features;
}

cv::Mat decode_still(std::span<const std::uint8_t> bytes, const WebPBitstreamFeatures& features) {
    const int channels = features.has_alpha ? 4 : 3;
    cv::Mat image(features.height, features.width, CV_8UC(channels));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        fail_decode("WebP: library version mismatch");
    }
    config.output.colorspace = channels == 4 ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.data;
    config.output.u.RGBA.stride = static_cast<int>(image.step);
    config.output.u.RGBA.size = image.step * static_cast<std::size_t>(image.rows);
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        fail_decode(status_text(status));
    }
    return image;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The first frame composed on the canvas, as B,G,R,A (or B,G,R when no frame has alpha).
cv::Mat decode_first_frame(std::span<const std::uint8_t> bytes) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        fail_decode("WebP: library version mismatch");
    }
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
        WebPAnimDecoderNew(&data, &options));
    if (!decoder) {
        fail_decode("WebP: animation is damaged or cut short");
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder.get(), &info);
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
        fail_decode("WebP: first frame is damaged or cut short");
    }
    const cv::Mat canvas(static_cast<int>(info.canvas_height), static_cast<int>(info.canvas_width),
                         CV_8UC4, frame);
    const bool alpha =
        (WebPDemuxGetI(WebPAnimDecoderGetDemuxer(decoder.get()), WEBP_FF_FORMAT_FLAGS) &
         ALPHA_FLAG) != 0;
    if (alpha) {
        return canvas.clone();
    }
    cv::Mat bgr(canvas.size(), CV_8UC3);
    cv::mixChannels(canvas, bgr, std::vector<int>{0, 0, 1, 1, 2, 2});
    return bgr;
}

}  // namespace

// libwebp's own buffers: a lossless image is decoded whole as 32-bit ARGB, a lossy one
// with alpha keeps an alpha plane; an animation holds two canvases and a frame.
std::uint64_t scratch_of(const WebPBitstreamFeatures& f) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(f.width) * static_cast<std::uint64_t>(f.height);
    if (f.has_animation) {
        return pixels * 12;
    }
    if (f.format == 2) {  // lossless
        return pixels * 4;
    }
    return f.has_alpha ? pixels * 2 : 0;
}

Header read_webp_header(std::span<const std::uint8_t> bytes) {
    const WebPBitstreamFeatures f = features_of(bytes);
    return {f.width, f.height, f.has_alpha ? 4 : 3, scratch_of(f)};
}

cv::Mat decode_webp(std::span<const std::uint8_t> bytes) {
    const WebPBitstreamFeatures features = features_of(bytes);
    return features.has_animation ? decode_first_frame(bytes) : decode_still(bytes, features);
}

namespace {

int write_to_vector(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

struct PictureFree {
    void operator()(WebPPicture* p) const { WebPPictureFree(p); }
};

}  // namespace

std::vector<std::uint8_t> encode_webp(const cv::Mat& image) {
    cv::Mat colour = image;
    if (image.channels() == 1) {
        cv::Mat planes[] = {image, image, image};
        cv::merge(planes, 3, colour);
    }
    // Lossless like OpenCV's default, with the least effort: the same pixels come back, in
    // a fraction of the time of the default effort (the file is somewhat larger).
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        throw EngineError("图片编码失败: .webp");
    }
    config.lossless = 1;
    config.exact = 1;  // colour under fully transparent pixels is kept, as the reader gives it
    config.method = 0;
    config.quality = 0;
    config.thread_level = 1;
    picture.use_argb = 1;
    picture.width = colour.cols;
    picture.height = colour.rows;
    const std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
    const int stride = static_cast<int>(colour.step);
    const int imported = colour.channels() == 4
                             ? WebPPictureImportBGRA(&picture, colour.data, stride)
                             : WebPPictureImportBGR(&picture, colour.data, stride);
    std::vector<std::uint8_t> bytes;
    picture.writer = write_to_vector;
    picture.custom_ptr = &bytes;
    if (!imported || !WebPEncode(&config, &picture)) {
        throw EngineError("图片编码失败: .webp");
    }
    return bytes;
}

}  // namespace engine::codec
