#pragma once
// Deflate blocks that hold literals only, each with its own Huffman code. Filtered rows of
// a photographed page are sensor noise to LZ77: a match finder walks every byte and finds
// next to nothing, so coding the bytes' frequencies alone gives about the same size for a
// fraction of the time. The parallel deflate (parallel_zlib.h) codes such rows here and
// leaves the rest (flat paper, screenshots, drawings) to its LZ77 deflater.

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

using ByteCounts = std::array<std::uint32_t, 256>;

// How often each byte value occurs in data[0, size).
ByteCounts count_bytes(const std::uint8_t* data, std::size_t size);

// The dynamic Huffman code of one literal block for bytes with the given counts: code
// lengths of at most 14 bits (so four codes fit a 64-bit buffer between flushes), the
// block header that describes them, and the block's exact size.
class LiteralCode {
  public:
    explicit LiteralCode(const ByteCounts& counts);

    // The whole block in bits: header, the bytes counted, end-of-block code.
    std::uint64_t block_bits() const { return block_bits_; }

  private:
    friend class LiteralBlockWriter;
    // Per literal/length symbol (0..256): the code, bit-reversed for deflate's LSB-first
    // order, in the low 16 bits, its length above them.
    std::array<std::uint32_t, 257> entries_{};
    // The block header after BFINAL and BTYPE: HLIT, HDIST, HCLEN and the code lengths.
    std::array<std::uint64_t, 64> header_{};  // bits, LSB first, 64 per word
    std::uint32_t header_bits_ = 0;
    std::uint64_t block_bits_ = 0;
};

// Appends literal blocks to a byte buffer. The caller keeps room beyond position() for
// what each call writes (room_for, room_for_header, room_for_literals), and may move the
// buffer between calls, pointing the writer at the new place with skip_to.
class LiteralBlockWriter {
  public:
    // Starts at `out`, which must be on a byte boundary of the deflate stream.
    explicit LiteralBlockWriter(std::uint8_t* out) : out_(out) {}

    // Bytes of buffer a block of `bits` needs beyond the current position (the writer
    // stores eight bytes at a time).
    static std::size_t room_for(std::uint64_t bits) {
        return static_cast<std::size_t>(bits / 8) + 24;
    }
    // At most the bytes that begin_block, end_block or align write (the longest block
    // header is 3,700 bits), and that `bytes` literals take (14 bits each at most).
    static constexpr std::size_t room_for_header = 512;
    static constexpr std::size_t room_for_literals(std::size_t bytes) {
        return bytes * 14 / 8 + 16;
    }

    // Writes data[0, size) as one block with `code`, which must have been made from
    // these bytes' counts (or counts covering them).
    void write_block(const LiteralCode& code, const std::uint8_t* data, std::size_t size,
                     bool final);

    // The same in steps, so that the caller can make room between them: a block with
    // `code`, whose bytes must all have a code (a count above zero where it was made).
    void begin_block(const LiteralCode& code, bool final);
    void put_literals(const std::uint8_t* data, std::size_t size);
    void end_block();

    // Ends on a byte boundary: after a non-final block, an empty stored block (what
    // zlib's full flush writes); after the final one, zero bits up to the next byte.
    void align(bool after_final);

    // The end of the whole bytes written; the bits of a byte not yet full are held here
    // and written again at the next call (after align() there are none).
    std::uint8_t* position() const { return out_; }
    // Continues at `out`: the same place in a buffer that has moved, or, after align(),
    // the end of bytes that something else wrote on.
    void skip_to(std::uint8_t* out) { out_ = out; }

  private:
    void put(std::uint64_t bits, unsigned count);
    void flush_bytes();

    std::uint8_t* out_;
    const LiteralCode* code_ = nullptr;  // the open block's
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

}  // namespace engine
