/*
 * Inflates the stream in one zlib call; failed checks are recorded without stopping, so the caller
 * still gets whatever bytes came out.
 */
#include "support/zlib_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace test_support {

std::vector<std::uint8_t> inflate_whole(const std::vector<std::uint8_t>& stream,
                                        std::size_t expected_size, bool raw) {
    std::vector<std::uint8_t> out(expected_size + 1);
    z_stream z{};
    // Negative window bits make zlib expect no header or checksum.
    EXPECT_EQ(raw ? inflateInit2(&z, -MAX_WBITS) : inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    // For 10 expected bytes the buffer holds 11: an exact stream leaves avail_out at 1 and returns
    // 10.
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

}  // namespace test_support
