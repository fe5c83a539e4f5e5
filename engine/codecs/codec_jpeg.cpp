// JPEG through libjpeg-turbo's libjpeg API, with the settings OpenCV's reader and writer
// use (accurate integer DCT, fancy upsampling; quality 95, 4:2:0) so the pixels match.
//
// libjpeg reports errors by calling back; the handler long-jumps to the caller's frame.
// Everything that owns memory lives in a context object made before the jump point, so
// no C++ destructor is ever skipped.

#include "codec_formats.h"
#include "engine/image_codec.h"

#include "engine/platform.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace engine::codec {

namespace {

struct ErrorTrap {
    jpeg_error_mgr mgr{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

// Warnings that mean the data is damaged: the decoder would fill in grey and go on.
bool is_damage_warning(int code) {
    switch (code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, trap->message);
    std::longjmp(trap->jump, 1);
}

// Level -1 is a warning; trace messages (level >= 0) are dropped. Nothing is printed.
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && is_damage_warning(cinfo->err->msg_code)) {
        on_error(cinfo);
    }
}

void install_trap(ErrorTrap& trap) {
    jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = on_error;
    trap.mgr.emit_message = on_message;
}

struct DecodeContext {
    ErrorTrap trap;
    jpeg_decompress_struct cinfo{};
    cv::Mat image;
    cv::Mat cmyk_row;
    bool created = false;
    ~DecodeContext() {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
        }
    }
};

void open_source(DecodeContext& ctx, std::span<const std::uint8_t> bytes) {
    install_trap(ctx.trap);
    ctx.cinfo.err = &ctx.trap.mgr;
    jpeg_create_decompress(&ctx.cinfo);
    ctx.created = true;
    jpeg_mem_src(&ctx.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&ctx.cinfo, TRUE);
}

// A progressive or multi-scan file is held whole as DCT coefficients: 64 two-byte values a
// block, each component's blocks rounded up to its sampling factors as libjpeg allocates
// them. A sequential one needs a few block rows.
std::uint64_t scratch_of(jpeg_decompress_struct& cinfo) {
    const bool whole = cinfo.progressive_mode || jpeg_has_multiple_scans(&cinfo);
    std::uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        const auto round_up = [](std::uint64_t n, int factor) {
            const auto f = static_cast<std::uint64_t>(std::max(factor, 1));
            return (n + f - 1) / f * f;
        };
        const std::uint64_t across = round_up(c.width_in_blocks, c.h_samp_factor);
        const std::uint64_t down =
            whole ? round_up(c.height_in_blocks, c.v_samp_factor)
                  : static_cast<std::uint64_t>(std::max(c.v_samp_factor, 1)) * 2;
        bytes += across * down * 64 * 2;
    }
    return bytes;
}

Header header_of(jpeg_decompress_struct& cinfo) {
    return {static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height),
            cinfo.num_components > 1 ? 3 : 1, scratch_of(cinfo)};
}

// Runs between the jump point and its target: only trivially destructible locals here.
// `reduction` (1, 2, 4 or 8) scales the inverse DCT down: each 8x8 block gives 8 / reduction
// pixels a side, so the entropy decoding is all that stays at full cost.
void decode_rows(DecodeContext& ctx, int reduction) {
    jpeg_decompress_struct& cinfo = ctx.cinfo;
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(reduction);
    const bool cmyk = cinfo.num_components == 4;
    if (cinfo.num_components == 1) {
        cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (cmyk) {
        cinfo.out_color_space = JCS_CMYK;  // also YCCK; converted below as OpenCV does
    } else {
        cinfo.out_color_space = JCS_EXT_BGR;
    }
    jpeg_start_decompress(&cinfo);
    const int channels = header_of(cinfo).channels;
    if (cinfo.output_components != (cmyk ? 4 : channels)) {
        fail_decode("JPEG: " + std::to_string(cinfo.num_components) + " components");
    }
    const int width = static_cast<int>(cinfo.output_width);
    ctx.image.create(static_cast<int>(cinfo.output_height), width, CV_8UC(channels));
    if (cmyk) {
        ctx.cmyk_row.create(1, width, CV_8UC4);
    }
    while (!cmyk && cinfo.output_scanline < cinfo.output_height) {
        // Several rows a call, straight into the image: libjpeg then upsamples and converts
        // into them without going through its own row buffer.
        constexpr int rows_per_call = 16;
        const int y = static_cast<int>(cinfo.output_scanline);
        const int n = std::min(rows_per_call, static_cast<int>(cinfo.output_height) - y);
        JSAMPROW rows[rows_per_call];
        for (int k = 0; k < n; ++k) {
            rows[k] = ctx.image.ptr<JSAMPLE>(y + k);
        }
        jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(n));
    }
    while (cmyk && cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW row = ctx.cmyk_row.ptr<JSAMPLE>();
        jpeg_read_scanlines(&cinfo, &row, 1);
        {
            const std::uint8_t* in = ctx.cmyk_row.ptr<std::uint8_t>();
            std::uint8_t* out = ctx.image.ptr<std::uint8_t>(y);
            for (int x = 0; x < width; ++x) {
                cmyk_to_bgr_jpeg(in + 4 * x, out + 3 * x);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
}

// The encoded file grows straight in the vector that is returned, through a small
// staging block: libjpeg's own memory destination doubles a buffer of its own (copying it
// each time) and would be copied once more at the end.
struct VectorDestination {
    jpeg_destination_mgr mgr{};
    std::vector<std::uint8_t>* out = nullptr;
    std::array<JOCTET, 64 * 1024> staging{};
};

void start_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->mgr.next_output_byte = dest->staging.data();
    dest->mgr.free_in_buffer = dest->staging.size();
}

boolean flush_full_staging(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    dest->out->insert(dest->out->end(), dest->staging.begin(), dest->staging.end());
    start_destination(cinfo);
    return TRUE;
}

void flush_staging_tail(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
    const std::size_t used = dest->staging.size() - dest->mgr.free_in_buffer;
    dest->out->insert(dest->out->end(), dest->staging.begin(), dest->staging.begin() + used);
}

struct EncodeContext {
    ErrorTrap trap;
    jpeg_compress_struct cinfo{};
    VectorDestination destination;
    std::vector<std::uint8_t> encoded;
    bool created = false;
    ~EncodeContext() {
        if (created) {
            jpeg_destroy_compress(&cinfo);
        }
    }
};

void use_vector_destination(EncodeContext& ctx, std::size_t expected_bytes) {
    ctx.encoded.reserve(expected_bytes);
    advise_huge_pages(ctx.encoded.data(), expected_bytes);
    ctx.destination.out = &ctx.encoded;
    ctx.destination.mgr.init_destination = start_destination;
    ctx.destination.mgr.empty_output_buffer = flush_full_staging;
    ctx.destination.mgr.term_destination = flush_staging_tail;
    ctx.cinfo.dest = &ctx.destination.mgr;
}

void encode_rows(EncodeContext& ctx, const cv::Mat& image) {
    jpeg_compress_struct& cinfo = ctx.cinfo;
    install_trap(ctx.trap);
    cinfo.err = &ctx.trap.mgr;
    jpeg_create_compress(&cinfo);
    ctx.created = true;
    // Room for the raw samples: a noisy photograph at quality 95 comes to more than half of
    // them. Room that is not written costs no memory.
    const std::size_t raw = image.total() * image.elemSize();
    use_vector_destination(ctx, raw + 64 * 1024);
    cinfo.image_width = static_cast<JDIMENSION>(image.cols);
    cinfo.image_height = static_cast<JDIMENSION>(image.rows);
    const int channels = image.channels();
    cinfo.input_components = channels == 1 ? 1 : channels;
    cinfo.in_color_space = channels == 1   ? JCS_GRAYSCALE
                           : channels == 3 ? JCS_EXT_BGR
                                           : JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(image.ptr<JSAMPLE>(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
}

}  // namespace

Header read_jpeg_header(std::span<const std::uint8_t> bytes) {
    auto ctx = std::make_unique<DecodeContext>();
    if (setjmp(ctx->trap.jump) != 0) {
        fail_decode(ctx->trap.message);
    }
    open_source(*ctx, bytes);
    return header_of(ctx->cinfo);
}

cv::Mat decode_jpeg(std::span<const std::uint8_t> bytes) {
    return decode_jpeg_reduced(bytes, 1);
}

cv::Mat decode_jpeg_reduced(std::span<const std::uint8_t> bytes, int reduction) {
    if (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8) {
        throw EngineError("JPEG: no reduction by " + std::to_string(reduction));
    }
    auto ctx = std::make_unique<DecodeContext>();
    if (setjmp(ctx->trap.jump) != 0) {
        fail_decode(ctx->trap.message);
    }
    open_source(*ctx, bytes);
    decode_rows(*ctx, reduction);
    return ctx->image;
}

int jpeg_reduction_covering(cv::Size size, cv::Size cover) {
    for (const int reduction : {8, 4, 2}) {
        if (jpeg_reduced_size(size, reduction).width >= cover.width &&
            jpeg_reduced_size(size, reduction).height >= cover.height) {
            return reduction;
        }
    }
    return 1;
}

std::vector<std::uint8_t> encode_jpeg(const cv::Mat& image) {
    auto ctx = std::make_unique<EncodeContext>();
    if (setjmp(ctx->trap.jump) != 0) {
        throw EngineError(std::string("图片编码失败: ") + ctx->trap.message);
    }
    encode_rows(*ctx, image);
    return std::move(ctx->encoded);
}

}  // namespace engine::codec
