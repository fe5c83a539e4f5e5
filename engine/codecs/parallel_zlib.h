#pragma once
// One zlib stream compressed on all cores (as pigz does): the rows are cut into pieces that
// are made and deflated independently on threads, each non-final piece ending on a byte
// boundary (a full flush), and the pieces are joined behind one zlib header with their
// Adler-32 checksums combined. Any zlib reader inflates the parts, concatenated, as one
// stream. Within a piece, batches of rows that are noise to LZ77 become literal blocks of
// our own (deflate_literals.h); the others are deflated by Intel ISA-L's igzip where the
// build has it (x86-64), whose Huffman coding costs a fraction of zlib's, and by zlib
// elsewhere.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

enum class Deflater {
    fastest,  // igzip where the build has it, else zlib
    zlib,
};

struct ZlibSettings {
    int level = 1;     // zlib's compression level (igzip uses its own level 1)
    int strategy = 0;  // zlib's Z_DEFAULT_STRATEGY, Z_RLE, ...
    Deflater deflater = Deflater::fastest;
    // Rows that are noise to LZ77 (a photographed page's) as literal blocks of our own
    // (deflate_literals.h), for about the same size at a fraction of the time.
    bool literal_blocks = true;
};

// True when Deflater::fastest is igzip.
bool have_igzip();

// Fills `out` with the bytes of rows [first, last); called on worker threads, each call
// with its own buffer, so it must only read shared state.
using RowMaker = std::function<void(int first, int last, std::uint8_t* out)>;

// Bytes that are written once and never zero-filled first.
struct ByteBlock {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    // CRC-32 of the bytes (PNG's chunk checksum), taken on the thread that made them.
    std::uint32_t crc32 = 0;
};

// Takes the stream's parts in order, one for each piece: the first starts with the zlib
// header, the last ends with the Adler-32 checksum. Called once for every part, never for
// two at once, on whichever thread finds the next part ready while later pieces are still
// being deflated; what it throws ends the compression and comes out of the call below.
using PartSink = std::function<void(ByteBlock part)>;

void parallel_zlib_compress(int row_count, std::size_t row_bytes, const RowMaker& make_rows,
                            const ZlibSettings& settings, const PartSink& take);

// The same, the parts gathered in order.
std::vector<ByteBlock> parallel_zlib_compress(int row_count, std::size_t row_bytes,
                                              const RowMaker& make_rows,
                                              const ZlibSettings& settings);

}  // namespace engine
