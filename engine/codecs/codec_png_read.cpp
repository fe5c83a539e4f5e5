// PNG reading through libpng, with the transformations OpenCV's reader asks for, so the
// layouts and pixels match: palette and 1/2/4-bit grey expanded, 16-bit reduced to the
// high byte, colour as B,G,R; a transparency chunk on a colour image, and grey + alpha,
// give B,G,R,A. Checksum errors in any chunk end the decoding.
//
// libpng reports errors by long-jumping to the caller's frame; what owns memory lives in a
// context object made before the jump point.

#include "codec_formats.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

namespace engine::codec {

namespace {

struct ReadContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    std::string message;
    cv::Mat image;
    std::vector<png_bytep> rows;
    ~ReadContext() {
        if (png != nullptr) {
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        }
    }
};

void on_error(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<ReadContext*>(png_get_error_ptr(png));
    ctx->message = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // libpng's warnings are not shown

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* ctx = static_cast<ReadContext*>(png_get_io_ptr(png));
    if (length > ctx->bytes.size() - ctx->offset) {
        png_error(png, "premature end of file");
    }
    std::memcpy(out, ctx->bytes.data() + ctx->offset, length);
    ctx->offset += length;
}

int channels_of(png_structp png, png_infop info) {
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_GRAY) {
        return 1;
    }
    if (type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA) {
        return 4;
    }
    return png_get_valid(png, info, PNG_INFO_tRNS) != 0 ? 4 : 3;  // RGB or palette
}

// Runs between the jump point and its target: only trivially destructible locals here.
void open_source(ReadContext& ctx) {
    png_set_read_fn(ctx.png, &ctx, read_bytes);
#ifdef TEXT_CLARITY_FUZZING
    // The fuzz build reads past checksums (chunk CRCs and zlib's Adler-32) so that changed
    // bytes reach the decoder instead of stopping at the first chunk.
    png_set_crc_action(ctx.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(ctx.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#else
    png_set_crc_action(ctx.png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
#endif
    png_read_info(ctx.png, ctx.info);
}

Header header_of(const ReadContext& ctx) {
    return {static_cast<int>(png_get_image_width(ctx.png, ctx.info)),
            static_cast<int>(png_get_image_height(ctx.png, ctx.info)),
            channels_of(ctx.png, ctx.info)};
}

void set_transformations(ReadContext& ctx, int channels) {
    png_structp png = ctx.png;
    const int type = png_get_color_type(png, ctx.info);
    const int depth = png_get_bit_depth(png, ctx.info);
    png_set_strip_16(png);  // keeps the high byte
    if (channels == 4) {
        png_set_tRNS_to_alpha(png);
    } else {
        png_set_strip_alpha(png);
    }
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if ((type & PNG_COLOR_MASK_COLOR) != 0) {
        png_set_bgr(png);
    } else if (channels > 1) {
        png_set_gray_to_rgb(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, ctx.info);
}

void read_pixels(ReadContext& ctx) {
    const Header h = header_of(ctx);
    set_transformations(ctx, h.channels);
    if (png_get_rowbytes(ctx.png, ctx.info) !=
        static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.channels)) {
        png_error(ctx.png, "rows do not match the layout");  // never expected
    }
    ctx.image.create(h.height, h.width, CV_8UC(h.channels));
    ctx.rows.resize(static_cast<std::size_t>(h.height));
    for (int y = 0; y < h.height; ++y) {
        ctx.rows[static_cast<std::size_t>(y)] = ctx.image.ptr<png_byte>(y);
    }
    png_read_image(ctx.png, ctx.rows.data());
    png_read_end(ctx.png, nullptr);
}

std::unique_ptr<ReadContext> make_context(std::span<const std::uint8_t> bytes) {
    auto ctx = std::make_unique<ReadContext>();
    ctx->bytes = bytes;
    ctx->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx.get(), on_error, on_warning);
    if (ctx->png == nullptr) {
        throw std::bad_alloc();
    }
    ctx->info = png_create_info_struct(ctx->png);
    if (ctx->info == nullptr) {
        throw std::bad_alloc();
    }
    return ctx;
}

}  // namespace

Header read_png_header(std::span<const std::uint8_t> bytes) {
    const auto ctx = make_context(bytes);
    if (setjmp(png_jmpbuf(ctx->png)) != 0) {
        fail_decode(ctx->message);
    }
    open_source(*ctx);
    return header_of(*ctx);
}

cv::Mat decode_png(std::span<const std::uint8_t> bytes) {
    const auto ctx = make_context(bytes);
    if (setjmp(png_jmpbuf(ctx->png)) != 0) {
        fail_decode(ctx->message);
    }
    open_source(*ctx);
    read_pixels(*ctx);
    return ctx->image;
}

}  // namespace engine::codec
