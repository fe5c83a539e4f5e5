#include "parallel_zlib.h"

#include "deflate_literals.h"
#include "engine/parallel_bands.h"
#include "engine/platform.h"
#include "engine/thread_limit.h"

#include <zlib.h>
#if TEXT_CLARITY_HAVE_IGZIP
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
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

// Batches coded at least this many bits a byte by literals alone are noise to LZ77 (a
// photographed page's filtered rows take 5 to 7); flat paper, screenshots and drawings
// take far fewer, and their matches pay.
constexpr std::uint64_t literal_bits_per_byte = 3;

// A batch that is a third zeros or more is flat paper or a drawing (the filters leave
// zeros where rows repeat): LZ77 takes it without the bytes being counted first. The
// first 256 bytes of every 1,024 tell, across every row of the batch.
bool mostly_zeros(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t stride = 1024, sample = 256;
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    std::size_t zeros = 0, seen = 0;
    for (std::size_t at = 0; at < size; at += stride) {
        const std::size_t end = std::min(size, at + sample);
        std::size_t i = at;
        // Eight bytes a step: each zero byte leaves a 1 in its lane (32 steps at most,
        // so no lane reaches 256).
        std::uint64_t ones = 0;
        for (; i + 8 <= end; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, data + i, 8);
            ones += ~(((v & low7) + low7) | v | low7) >> 7;
        }
        const std::uint64_t pairs =
            (ones & 0x00FF00FF00FF00FFull) + ((ones >> 8) & 0x00FF00FF00FF00FFull);
        zeros += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
        for (; i < end; ++i) {
            zeros += data[i] == 0 ? 1 : 0;
        }
        seen += end - at;
    }
    return 3 * zeros >= seen;
}

// The counts a batch's literal code is made from: every fourth row's bytes, weighed four
// times (a text page's file grows by under 0.3% for it), and one more of every value,
// so that each byte the rows not counted hold has a code.
ByteCounts sampled_counts(const std::uint8_t* rows, int row_count, std::size_t row_bytes) {
    constexpr int every = 4;
    ByteCounts counts;
    counts.fill(1);
    for (int y = 0; y < row_count; y += every) {
        const ByteCounts row =
            count_bytes(rows + static_cast<std::size_t>(y) * row_bytes, row_bytes);
        for (std::size_t v = 0; v < counts.size(); ++v) {
            counts[v] += every * row[v];
        }
    }
    return counts;
}

// Literals are written this many bytes at a time, with room made before each step.
constexpr std::size_t literal_step = 16 * 1024;

std::uint32_t adler32_of(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
#if TEXT_CLARITY_HAVE_IGZIP
    return isal_adler32(adler, data, size);
#else
    return static_cast<std::uint32_t>(::adler32(adler, data, static_cast<uInt>(size)));
#endif
}

std::uint32_t crc32_of(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
#if TEXT_CLARITY_HAVE_IGZIP
    return crc32_gzip_refl(crc, data, size);  // zlib's crc32, by carry-less multiplication
#else
    return static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(size)));
#endif
}

// A piece's compressed bytes, in a buffer that grows when they do not compress.
class Output {
  public:
    explicit Output(std::size_t capacity) : block_(allocate(capacity)) {
        advise_huge_pages(block_.data.get(), capacity);  // pieces of several MB on few cores
    }
    std::uint8_t* end() { return block_.data.get() + used_; }
    std::size_t room() const { return block_.size - used_; }
    void advance(std::size_t n) { used_ += n; }
    void set_end(const std::uint8_t* end) {
        used_ = static_cast<std::size_t>(end - block_.data.get());
    }
    // Room for at least `extra` more bytes, keeping the ones written.
    void reserve(std::size_t extra) {
        if (room() >= extra) {
            return;
        }
        ByteBlock bigger = allocate(std::max(block_.size * 2, used_ + extra));
        std::memcpy(bigger.data.get(), block_.data.get(), used_);
        block_ = std::move(bigger);
    }
    ByteBlock take() {
        block_.size = used_;
        return std::move(block_);
    }

  private:
    ByteBlock block_;
    std::size_t used_ = 0;
};

// Raw deflate with LZ77 matches (the one zlib header is written by the caller).
class LzDeflater {
  public:
    virtual ~LzDeflater() = default;
    virtual void add(const std::uint8_t* data, std::size_t size, Output& out) = 0;
    // Ends with a full flush (byte-aligned, no history carried on, more data may follow)
    // or, when `last`, with the final block.
    virtual void end(bool last, Output& out) = 0;
    // Starts a new stream, as freshly made.
    virtual void reset() = 0;
};

class ZlibDeflater final : public LzDeflater {
  public:
    explicit ZlibDeflater(const ZlibSettings& s) {
        if (deflateInit2(&z_, s.level, Z_DEFLATED, -15, 8, s.strategy) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~ZlibDeflater() override { deflateEnd(&z_); }
    ZlibDeflater(const ZlibDeflater&) = delete;
    ZlibDeflater& operator=(const ZlibDeflater&) = delete;

    void add(const std::uint8_t* data, std::size_t size, Output& out) override {
        run(data, size, Z_NO_FLUSH, out);
    }
    void end(bool last, Output& out) override {
        run(nullptr, 0, last ? Z_FINISH : Z_FULL_FLUSH, out);
    }
    void reset() override { deflateReset(&z_); }

  private:
    void run(const std::uint8_t* data, std::size_t size, int flush, Output& out) {
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        for (;;) {
            out.reserve(64);
            const auto room = static_cast<uInt>(std::min<std::size_t>(out.room(), 1u << 30));
            z_.next_out = out.end();
            z_.avail_out = room;
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR) {
                throw std::runtime_error("deflate failed");
            }
            out.advance(room - z_.avail_out);
            const bool done =
                flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0;
            if (done) {
                return;
            }
            out.reserve(out.room() + 1);  // full: grow
        }
    }

    z_stream z_{};
};

#if TEXT_CLARITY_HAVE_IGZIP
// igzip's level 1: dynamic Huffman tables per block, matches found by a hash of the
// window; about zlib level 1's size for a fraction of its time.
class IgzipDeflater final : public LzDeflater {
  public:
    IgzipDeflater() : level_buf_(new std::uint8_t[ISAL_DEF_LVL1_DEFAULT]) { reset(); }

    void add(const std::uint8_t* data, std::size_t size, Output& out) override {
        run(data, size, NO_FLUSH, false, out);
    }
    void end(bool last, Output& out) override {
        run(nullptr, 0, last ? NO_FLUSH : FULL_FLUSH, last, out);
    }
    void reset() override {
        isal_deflate_init(&z_);
        z_.level = 1;
        z_.level_buf = level_buf_.get();
        z_.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
        z_.gzip_flag = IGZIP_DEFLATE;
    }

  private:
    void run(const std::uint8_t* data, std::size_t size, std::uint16_t flush, bool end,
             Output& out) {
        z_.next_in = const_cast<std::uint8_t*>(data);
        z_.avail_in = static_cast<std::uint32_t>(size);
        z_.flush = flush;
        z_.end_of_stream = end ? 1 : 0;
        for (;;) {
            out.reserve(64);
            const auto room =
                static_cast<std::uint32_t>(std::min<std::size_t>(out.room(), 1u << 30));
            z_.next_out = out.end();
            z_.avail_out = room;
            if (isal_deflate(&z_) != COMP_OK) {
                throw std::runtime_error("igzip deflate failed");
            }
            out.advance(room - z_.avail_out);
            // Everything is out once output space is left over (igzip's own rule).
            const bool done =
                end ? z_.internal_state.state == ZSTATE_END : z_.avail_in == 0 && z_.avail_out != 0;
            if (done) {
                return;
            }
            out.reserve(out.room() + 1);  // full: grow
        }
    }

    isal_zstream z_{};
    std::unique_ptr<std::uint8_t[]> level_buf_;
};
#endif

std::unique_ptr<LzDeflater> make_deflater(const ZlibSettings& settings) {
#if TEXT_CLARITY_HAVE_IGZIP
    if (settings.deflater == Deflater::fastest) {
        return std::make_unique<IgzipDeflater>();
    }
#endif
    return std::make_unique<ZlibDeflater>(settings);
}

// What a thread keeps from one piece to the next: the batch's buffer and the LZ77
// deflater with its window and, for igzip, its level buffer.
struct Scratch {
    std::unique_ptr<std::uint8_t[]> batch;
    std::unique_ptr<LzDeflater> lz;
    bool lz_used = false;
};

// One piece, batch by batch: each batch goes to the LZ77 deflater or, when it is noise to
// LZ77, into a literal block of its own code. Where one kind follows the other the stream
// is brought to a byte boundary with no history carried on, so that neither's bytes need
// the other's state.
void compress_piece(Piece& piece, bool first, bool last, std::size_t row_bytes,
                    const RowMaker& make_rows, const ZlibSettings& settings, Scratch& scratch) {
    piece.raw_size = static_cast<std::size_t>(piece.last_row - piece.first_row) * row_bytes;
    Output out(piece.raw_size + piece.raw_size / 16 + 1024);
    if (first) {
        // The zlib header for a 32 KiB window, without a preset dictionary; the level
        // hint says "fastest" for level 1 and "default" otherwise.
        out.end()[0] = 0x78;
        out.end()[1] = settings.level <= 1 ? 0x01 : 0x9C;
        out.advance(2);
    }
    bool lz_open = false;
    bool lz_in_piece = false;  // the deflater has taken bytes of this piece
    LiteralBlockWriter literals(out.end());
    bool literals_open = false;
    if (!scratch.batch) {
        scratch.batch = std::make_unique_for_overwrite<std::uint8_t[]>(
            static_cast<std::size_t>(batch_rows) * row_bytes);
    }
    std::uint8_t* const batch = scratch.batch.get();
    for (int y = piece.first_row; y < piece.last_row; y += batch_rows) {
        const int end = std::min(piece.last_row, y + batch_rows);
        const std::size_t size = static_cast<std::size_t>(end - y) * row_bytes;
        make_rows(y, end, batch);
        piece.adler = adler32_of(piece.adler, batch, size);
        const bool final = last && end == piece.last_row;
        if (settings.literal_blocks && !mostly_zeros(batch, size)) {
            const LiteralCode code(sampled_counts(batch, end - y, row_bytes));
            if (code.block_bits() >= literal_bits_per_byte * size) {
                if (lz_open) {
                    scratch.lz->end(false, out);
                    lz_open = false;
                }
                // The buffer may move whenever room is made: the writer follows it.
                const auto write = [&](std::size_t room, const auto& step) {
                    out.reserve(room);
                    literals.skip_to(out.end());
                    step();
                    out.set_end(literals.position());
                };
                write(LiteralBlockWriter::room_for_header,
                      [&] { literals.begin_block(code, final); });
                for (std::size_t at = 0; at < size; at += literal_step) {
                    const std::size_t n = std::min(literal_step, size - at);
                    write(LiteralBlockWriter::room_for_literals(n),
                          [&] { literals.put_literals(batch + at, n); });
                }
                write(LiteralBlockWriter::room_for_header, [&] { literals.end_block(); });
                literals_open = true;
                continue;
            }
        }
        if (literals_open) {
            out.reserve(LiteralBlockWriter::room_for_header);
            literals.skip_to(out.end());
            literals.align(false);
            out.set_end(literals.position());
            literals_open = false;
        }
        if (!scratch.lz) {
            scratch.lz = make_deflater(settings);
        } else if (scratch.lz_used && !lz_in_piece) {
            scratch.lz->reset();  // each piece is a stream of its own
        }
        scratch.lz_used = lz_in_piece = true;
        scratch.lz->add(batch, size, out);
        lz_open = true;
    }
    if (literals_open) {
        // The last batch's block was the final one when this is the last piece.
        out.reserve(LiteralBlockWriter::room_for_header);
        literals.skip_to(out.end());
        literals.align(last);
        out.set_end(literals.position());
    } else {
        scratch.lz->end(last, out);
    }
    if (last) {
        out.reserve(4);  // room kept for the checksum, written once every piece is done
    }
    piece.compressed = out.take();
    piece.compressed.crc32 = crc32_of(0, piece.compressed.data.get(), piece.compressed.size);
}

// The stream's Adler-32 behind the last piece's bytes (their buffer has the room), from
// every piece's own.
void append_checksum(std::vector<Piece>& pieces) {
    uLong adler = 1;
    for (const Piece& p : pieces) {
        adler = adler32_combine(adler, p.adler, static_cast<z_off_t>(p.raw_size));
    }
    std::uint8_t trailer[4];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
    }
    ByteBlock& last = pieces.back().compressed;
    std::memcpy(last.data.get() + last.size, trailer, 4);
    last.size += 4;
    last.crc32 = crc32_of(last.crc32, trailer, 4);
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

// Every piece deflated on the threads and handed to `take` in order as soon as the ones
// before it have been: one thread at a time hands pieces on, the others go on deflating.
void compress_all(std::vector<Piece>& pieces, unsigned threads, std::size_t row_bytes,
                  const RowMaker& make_rows, const ZlibSettings& settings, const PartSink& take) {
    const int bands = static_cast<int>(pieces.size());
    std::vector<Scratch> scratch(
        static_cast<std::size_t>(workers_for(bands, static_cast<int>(threads))));
    std::mutex mutex;  // guards the three below
    std::vector<bool> done(pieces.size(), false);
    std::size_t next = 0;     // the first piece not handed on
    bool handing_on = false;  // a thread is handing pieces on
    run_bands(bands, static_cast<int>(threads), [&](int band, int worker) {
        const auto i = static_cast<std::size_t>(band);
        compress_piece(pieces[i], i == 0, i + 1 == pieces.size(), row_bytes, make_rows, settings,
                       scratch[static_cast<std::size_t>(worker)]);
        {
            const std::lock_guard lock(mutex);
            done[i] = true;
            if (handing_on) {
                return;
            }
            handing_on = true;
        }
        // A throw from here on leaves handing_on set: nothing more is handed on.
        for (;;) {
            std::size_t ready = 0;
            {
                const std::lock_guard lock(mutex);
                if (next == pieces.size() || !done[next]) {
                    handing_on = false;
                    return;
                }
                ready = next++;
            }
            if (ready + 1 == pieces.size()) {
                append_checksum(pieces);  // every piece is done: they are handed on in order
            }
            take(std::move(pieces[ready].compressed));
        }
    });
}

}  // namespace

bool have_igzip() {
    return TEXT_CLARITY_HAVE_IGZIP != 0;
}

void parallel_zlib_compress(int row_count, std::size_t row_bytes, const RowMaker& make_rows,
                            const ZlibSettings& settings, const PartSink& take) {
    // The cut follows the hardware, not the process's thread limit or the cores it may run
    // on, so that a file's bytes are the same under any of them; the threads that deflate
    // the pieces keep to those.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<Piece> pieces = cut_into_pieces(row_count, row_bytes, threads);
    const auto usable = static_cast<unsigned>(usable_threads());
    compress_all(pieces, std::min(threads, usable), row_bytes, make_rows, settings, take);
}

std::vector<ByteBlock> parallel_zlib_compress(int row_count, std::size_t row_bytes,
                                              const RowMaker& make_rows,
                                              const ZlibSettings& settings) {
    std::vector<ByteBlock> parts;
    parallel_zlib_compress(row_count, row_bytes, make_rows, settings,
                           [&](ByteBlock part) { parts.push_back(std::move(part)); });
    return parts;
}

}  // namespace engine
