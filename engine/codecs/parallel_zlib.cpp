#include "parallel_zlib.h"

#include "engine/parallel_bands.h"

#include <zlib.h>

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
    uLong adler = 1;
    std::size_t raw_size = 0;
};

ByteBlock allocate(std::size_t size) {
    return {std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
}

class Deflater {
  public:
    Deflater(const ZlibSettings& s, std::size_t raw_size) {
        // Raw deflate (negative window bits): the one zlib header is written by the caller.
        if (deflateInit2(&z_, s.level, Z_DEFLATED, -15, 8, s.strategy) != Z_OK) {
            throw std::bad_alloc();
        }
        out_ = allocate(deflateBound(&z_, static_cast<uLong>(raw_size)) + 64);
        z_.next_out = out_.data.get();
        z_.avail_out = static_cast<uInt>(out_.size);
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void add(const std::uint8_t* data, std::size_t size) { run(data, size, Z_NO_FLUSH); }

    // Ends with a sync flush or, for the last piece, the final block.
    ByteBlock finish(bool last) {
        run(nullptr, 0, last ? Z_FINISH : Z_SYNC_FLUSH);
        out_.size -= z_.avail_out;
        return std::move(out_);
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
            grow();
        }
    }
    void grow() {
        const std::size_t used = out_.size - z_.avail_out;
        ByteBlock bigger = allocate(out_.size * 2);
        std::memcpy(bigger.data.get(), out_.data.get(), used);
        out_ = std::move(bigger);
        z_.next_out = out_.data.get() + used;
        z_.avail_out = static_cast<uInt>(out_.size - used);
    }

    z_stream z_{};
    ByteBlock out_;
};

void compress_piece(Piece& piece, bool last, std::size_t row_bytes, const RowMaker& make_rows,
                    const ZlibSettings& settings) {
    piece.raw_size = static_cast<std::size_t>(piece.last_row - piece.first_row) * row_bytes;
    Deflater deflater(settings, piece.raw_size);
    std::vector<std::uint8_t> batch(static_cast<std::size_t>(batch_rows) * row_bytes);
    for (int y = piece.first_row; y < piece.last_row; y += batch_rows) {
        const int end = std::min(piece.last_row, y + batch_rows);
        const std::size_t size = static_cast<std::size_t>(end - y) * row_bytes;
        make_rows(y, end, batch.data());
        piece.adler = adler32(piece.adler, batch.data(), static_cast<uInt>(size));
        deflater.add(batch.data(), size);
    }
    piece.compressed = deflater.finish(last);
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
