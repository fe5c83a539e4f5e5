#include "parallel_zlib.h"

#include "engine/parallel_bands.h"

#include <zlib.h>
#if TEXT_CLARITY_HAVE_IGZIP
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

namespace engine {

namespace {

// Pieces of at least this many raw bytes: the flush marker and the lost history cost
// little next to them, and there are enough of them to keep every core busy.
constexpr std::size_t min_piece_bytes = 512 * 1024;
// Rows are made this many at a time, into a buffer that stays in cache.
constexpr int batch_rows = 16;

struct Piece {
    int first_row = 0;
    int last_row = 0;
    ByteBlock compressed;
    std::uint32_t adler = 1;
    std::size_t raw_size = 0;
};

ByteBlock allocate(std::size_t size) {
    return {std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
}

// Raw deflate of one piece (the one zlib header is written by the caller) into a buffer
// that grows when the data does not compress.
class PieceDeflater {
  public:
    virtual ~PieceDeflater() = default;
    virtual void add(const std::uint8_t* data, std::size_t size) = 0;
    // Ends with a full flush (byte-aligned, no history carried on) or, for the last
    // piece, the final block.
    virtual ByteBlock finish(bool last) = 0;
    virtual std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data,
                                  std::size_t size) const = 0;

  protected:
    explicit PieceDeflater(std::size_t capacity) : out_(allocate(capacity)) {}
    // Doubles the buffer, keeping the `used` bytes already written.
    void grow(std::size_t used) {
        ByteBlock bigger = allocate(out_.size * 2);
        std::memcpy(bigger.data.get(), out_.data.get(), used);
        out_ = std::move(bigger);
    }
    ByteBlock take(std::size_t used) {
        out_.size = used;
        return std::move(out_);
    }
    ByteBlock out_;
};

class ZlibDeflater final : public PieceDeflater {
  public:
    ZlibDeflater(const ZlibSettings& s, std::size_t raw_size)
        : PieceDeflater(compressBound(static_cast<uLong>(raw_size)) + 64) {
        if (deflateInit2(&z_, s.level, Z_DEFLATED, -15, 8, s.strategy) != Z_OK) {
            throw std::bad_alloc();
        }
        z_.next_out = out_.data.get();
        z_.avail_out = static_cast<uInt>(out_.size);
    }
    ~ZlibDeflater() override { deflateEnd(&z_); }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    void add(const std::uint8_t* data, std::size_t size) override { run(data, size, Z_NO_FLUSH); }
    ByteBlock finish(bool last) override {
        run(nullptr, 0, last ? Z_FINISH : Z_FULL_FLUSH);
        return take(out_.size - z_.avail_out);
    }
    std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data,
                          std::size_t size) const override {
        return static_cast<std::uint32_t>(::adler32(adler, data, static_cast<uInt>(size)));
    }

  private:
    void run(const std::uint8_t* data, std::size_t size, int flush) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR) {
                throw std::runtime_error("deflate failed");
            }
            const bool done =
                flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0;
            if (done) {
                return;
            }
            const std::size_t used = out_.size - z_.avail_out;
            grow(used);
            z_.next_out = out_.data.get() + used;
            z_.avail_out = static_cast<uInt>(out_.size - used);
        }
    }

    z_stream z_{};
};

#if TEXT_CLARITY_HAVE_IGZIP
// igzip's level 1: dynamic Huffman tables per block, matches found by a hash of the
// window; about zlib level 1's size for a fraction of its time.
class IgzipDeflater final : public PieceDeflater {
  public:
    explicit IgzipDeflater(std::size_t raw_size)
        : PieceDeflater(raw_size + raw_size / 16 + 1024),
          level_buf_(new std::uint8_t[ISAL_DEF_LVL1_DEFAULT]) {
        isal_deflate_init(&z_);
        z_.level = 1;
        z_.level_buf = level_buf_.get();
        z_.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        z_.gzip_flag = IGZIP_DEFLATE;
        z_.next_out = out_.data.get();
        z_.avail_out = static_cast<std::uint32_t>(out_.size);
    }

    void add(const std::uint8_t* data, std::size_t size) override {
        run(data, size, NO_FLUSH, false);
    }
    ByteBlock finish(bool last) override {
        run(nullptr, 0, last ? NO_FLUSH : FULL_FLUSH, last);
        return take(out_.size - z_.avail_out);
    }
    std::uint32_t adler32(std::uint32_t adler, const std::uint8_t* data,
                          std::size_t size) const override {
        return isal_adler32(adler, data, size);
    }

  private:
    void run(const std::uint8_t* data, std::size_t size, std::uint16_t flush, bool end) {
        z_.next_in = const_cast<std::uint8_t*>(data);
        z_.avail_in = static_cast<std::uint32_t>(size);
        z_.flush = flush;
        z_.end_of_stream = end ? 1 : 0;
        for (;;) {
            if (isal_deflate(&z_) != COMP_OK) {
                throw std::runtime_error("igzip deflate failed");
            }
            // Everything is out once output space is left over (igzip's own rule).
            const bool done =
                end ? z_.internal_state.state == ZSTATE_END : z_.avail_in == 0 && z_.avail_out != 0;
            if (done) {
                return;
            }
            const std::size_t used = out_.size - z_.avail_out;
            grow(used);
            z_.next_out = out_.data.get() + used;
            z_.avail_out = static_cast<std::uint32_t>(out_.size - used);
        }
    }

    isal_zstream z_{};
    std::unique_ptr<std::uint8_t[]> level_buf_;
};
#endif

std::unique_ptr<PieceDeflater> make_deflater(const ZlibSettings& settings, std::size_t raw_size) {
#if TEXT_CLARITY_HAVE_IGZIP
    if (settings.deflater == Deflater::fastest) {
        return std::make_unique<IgzipDeflater>(raw_size);
    }
#endif
    return std::make_unique<ZlibDeflater>(settings, raw_size);
}

void compress_piece(Piece& piece, bool last, std::size_t row_bytes, const RowMaker& make_rows,
                    const ZlibSettings& settings) {
    piece.raw_size = static_cast<std::size_t>(piece.last_row - piece.first_row) * row_bytes;
    const std::unique_ptr<PieceDeflater> deflater = make_deflater(settings, piece.raw_size);
    std::vector<std::uint8_t> batch(static_cast<std::size_t>(batch_rows) * row_bytes);
    for (int y = piece.first_row; y < piece.last_row; y += batch_rows) {
        const int end = std::min(piece.last_row, y + batch_rows);
        const std::size_t size = static_cast<std::size_t>(end - y) * row_bytes;
        make_rows(y, end, batch.data());
        piece.adler = deflater->adler32(piece.adler, batch.data(), size);
        deflater->add(batch.data(), size);
    }
    piece.compressed = deflater->finish(last);
}

std::vector<Piece> cut_into_pieces(int row_count, std::size_t row_bytes, unsigned threads) {
    const std::size_t total = static_cast<std::size_t>(row_count) * row_bytes;
    std::size_t count = std::max<std::size_t>(1, total / min_piece_bytes);
    count = std::min<std::size_t>({count, static_cast<std::size_t>(threads) * 4,
                                   static_cast<std::size_t>(std::max(row_count, 1))});
    std::vector<Piece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i].first_row = static_cast<int>(static_cast<std::size_t>(row_count) * i / count);
        pieces[i].last_row =
            static_cast<int>(static_cast<std::size_t>(row_count) * (i + 1) / count);
    }
    return pieces;
}

void compress_all(std::vector<Piece>& pieces, unsigned threads, std::size_t row_bytes,
                  const RowMaker& make_rows, const ZlibSettings& settings) {
    run_bands(static_cast<int>(pieces.size()), static_cast<int>(threads), [&](int i, int) {
        const auto piece = static_cast<std::size_t>(i);
        compress_piece(pieces[piece], piece + 1 == pieces.size(), row_bytes, make_rows, settings);
    });
}

}  // namespace

bool have_igzip() {
    return TEXT_CLARITY_HAVE_IGZIP != 0;
}

std::vector<ByteBlock> parallel_zlib_compress(int row_count, std::size_t row_bytes,
                                              const RowMaker& make_rows,
                                              const ZlibSettings& settings) {
    // The cut follows the hardware, not the process's thread limit, so that a file's bytes
    // are the same under any limit; the threads that deflate the pieces keep to it.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Piece> pieces = cut_into_pieces(row_count, row_bytes, threads);
    compress_all(pieces, threads, row_bytes, make_rows, settings);

    // The zlib header for a 32 KiB window, without a preset dictionary; the level hint
    // says "fastest" for level 1 and "default" otherwise.
    std::vector<ByteBlock> parts;
    ByteBlock header = allocate(2);
    header.data[0] = 0x78;
    header.data[1] = settings.level <= 1 ? 0x01 : 0x9C;
    parts.push_back(std::move(header));
    uLong adler = 1;
    for (Piece& p : pieces) {
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.raw_size));
        parts.push_back(std::move(p.compressed));
    }
    ByteBlock trailer = allocate(4);
    for (int i = 0; i < 4; ++i) {
        trailer.data[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    }
    parts.push_back(std::move(trailer));
    return parts;
}

}  // namespace engine
