// Literal-only deflate blocks: zlib inflates them to the bytes written, whatever the bytes'
// distribution (one value, two, all 256 alike, counts whose Huffman code would be deeper
// than deflate allows), across block ends and the stored block that aligns them, and with
// a code made from other counts, written in steps; and the size a code announces is the
// size written for the bytes it was made from.

#include "codecs/deflate_literals.h"

#include "support/zlib_inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Distribution {
    std::string name;
    Bytes bytes;
};

// Bytes whose counts follow the Fibonacci numbers: their Huffman code is 25 levels deep
// before it is cut to deflate's lengths.
Bytes fibonacci_counts() {
    Bytes out;
    std::uint32_t a = 1, b = 1;
    for (int value = 0; value < 26; ++value) {
        out.insert(out.end(), a, static_cast<std::uint8_t>(value * 7));
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(3));
    return out;
}

std::vector<Distribution> distributions() {
    std::mt19937 rng(11);
    Bytes uniform(70'001), skewed(50'000), two(4'099);
    for (std::uint8_t& b : uniform) {
        b = static_cast<std::uint8_t>(rng());
    }
    std::normal_distribution<double> noise(0.0, 6.0);
    for (std::uint8_t& b : skewed) {
        b = static_cast<std::uint8_t>(static_cast<int>(noise(rng)));
    }
    for (std::size_t i = 0; i < two.size(); ++i) {
        two[i] = i % 5 == 0 ? 255 : 3;
    }
    return {{"one_byte", Bytes{42}},       {"one_value", Bytes(1'000, 9)},
            {"two_values", two},           {"all_values_alike", uniform},
            {"noise_around_zero", skewed}, {"deeper_than_fifteen_bits", fibonacci_counts()}};
}

TEST(DeflateLiterals, OneFinalBlockInflatesToItsBytesInTheSizeAnnounced) {
    for (const Distribution& d : distributions()) {
        SCOPED_TRACE(d.name);
        const engine::LiteralCode code(engine::count_bytes(d.bytes.data(), d.bytes.size()));
        Bytes stream(engine::LiteralBlockWriter::room_for(code.block_bits()));
        engine::LiteralBlockWriter writer(stream.data());
        writer.write_block(code, d.bytes.data(), d.bytes.size(), true);
        writer.align(true);
        const auto written = static_cast<std::size_t>(writer.position() - stream.data());
        EXPECT_EQ(written, (code.block_bits() + 7) / 8);
        stream.resize(written);
        EXPECT_TRUE(test_support::inflate_whole(stream, d.bytes.size(), true) == d.bytes);
    }
}

// Blocks of different codes back to back, a stored block between two of them, as the
// parallel deflate writes them when LZ77 takes the batches in between.
TEST(DeflateLiterals, BlocksInARowAndAcrossAnAlignmentInflateAsOneStream) {
    const std::vector<Distribution> all = distributions();
    Bytes expected;
    std::uint64_t bits = 0;
    for (const Distribution& d : all) {
        expected.insert(expected.end(), d.bytes.begin(), d.bytes.end());
        bits +=
            engine::LiteralCode(engine::count_bytes(d.bytes.data(), d.bytes.size())).block_bits();
    }
    Bytes stream(engine::LiteralBlockWriter::room_for(bits) + 64);
    engine::LiteralBlockWriter writer(stream.data());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Bytes& b = all[i].bytes;
        const engine::LiteralCode code(engine::count_bytes(b.data(), b.size()));
        writer.write_block(code, b.data(), b.size(), i + 1 == all.size());
        if (i == 2) {
            writer.align(false);
        }
    }
    writer.align(true);
    stream.resize(static_cast<std::size_t>(writer.position() - stream.data()));
    EXPECT_TRUE(test_support::inflate_whole(stream, expected.size(), true) == expected);
}

// A code made from other counts than the bytes' own (the parallel deflate counts a sample
// of the rows, and one of every value) codes every byte, written in steps of any length.
TEST(DeflateLiterals, ACodeFromOtherCountsCodesEveryByteInStepsOfAnyLength) {
    engine::ByteCounts counts;
    counts.fill(1);
    counts[0] = 5'000;
    counts[1] = 900;
    const engine::LiteralCode code(counts);
    const Bytes data = distributions()[3].bytes;  // all 256 values
    Bytes stream(engine::LiteralBlockWriter::room_for_header * 2 +
                 engine::LiteralBlockWriter::room_for_literals(data.size()));
    engine::LiteralBlockWriter writer(stream.data());
    writer.begin_block(code, true);
    std::size_t at = 0;
    for (std::size_t step = 1; at < data.size(); ++step) {
        const std::size_t n = std::min(step % 9 == 0 ? 4'099 : step % 9, data.size() - at);
        writer.put_literals(data.data() + at, n);
        at += n;
    }
    writer.end_block();
    writer.align(true);
    stream.resize(static_cast<std::size_t>(writer.position() - stream.data()));
    EXPECT_TRUE(test_support::inflate_whole(stream, data.size(), true) == data);
}

TEST(DeflateLiterals, CountsAreTheBytesFrequencies) {
    Bytes data;
    for (int i = 0; i < 1'003; ++i) {
        data.push_back(static_cast<std::uint8_t>(i * i % 251));
    }
    engine::ByteCounts expected{};
    for (const std::uint8_t b : data) {
        ++expected[b];
    }
    EXPECT_EQ(engine::count_bytes(data.data(), data.size()), expected);
}

}  // namespace
