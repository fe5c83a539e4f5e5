#pragma once
// Inflating a whole deflate stream with zlib, the reference our deflate pieces are held
// against.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// The bytes `stream` inflates to, a zlib stream or with `raw` a bare deflate stream. Fails the
// current test on any error (a bad checksum included), when the stream does not end, or when
// it holds bytes after its end. `expected_size` sizes the buffer, with one spare byte so
// that data beyond it shows.
std::vector<std::uint8_t> inflate_whole(const std::vector<std::uint8_t>& stream,
                                        std::size_t expected_size, bool raw);

}  // namespace test_support
