#include "deflate_literals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace engine {

namespace {

constexpr unsigned max_literal_bits = 14;
constexpr unsigned max_length_code_bits = 7;  // deflate's limit for the code-length code
constexpr int literal_symbols = 257;          // the bytes and end-of-block; no lengths
constexpr int distance_symbols = 2;           // an unused complete code, for strict readers
constexpr int end_of_block = 256;

void store_le64(std::uint8_t* out, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
}

// Sorts keys by 8-bit digits, least significant first, as many passes as the largest key
// needs: no comparisons to mispredict, which cost a comparison sort of 257 keys more.
void sort_keys(std::uint64_t* keys, std::size_t n) {
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        largest = std::max(largest, keys[i]);
    }
    std::array<std::uint64_t, literal_symbols> other;
    std::uint64_t* from = keys;
    std::uint64_t* to = other.data();
    for (unsigned shift = 0; shift < 64 && (largest >> shift) != 0; shift += 8) {
        std::array<std::uint32_t, 256> start{};
        for (std::size_t i = 0; i < n; ++i) {
            ++start[(from[i] >> shift) & 0xFFu];
        }
        std::uint32_t sum = 0;
        for (std::uint32_t& s : start) {
            const std::uint32_t count = s;
            s = sum;
            sum += count;
        }
        for (std::size_t i = 0; i < n; ++i) {
            to[start[(from[i] >> shift) & 0xFFu]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != keys) {
        std::copy(from, from + n, keys);
    }
}

// Huffman code lengths of at most `limit` bits for symbols with the given counts (at
// least two of them not zero); symbols counted zero get length 0. The code is complete.
void huffman_lengths(const std::uint64_t* counts, int symbols, unsigned limit,
                     std::uint8_t* lengths) {
    // Each leaf as count << 9 | symbol (counts stay far below 2^54), rarest first.
    constexpr std::size_t most = literal_symbols;
    std::array<std::uint64_t, most> leaves;
    std::size_t n = 0;
    for (int s = 0; s < symbols; ++s) {
        lengths[s] = 0;
        if (counts[s] != 0) {
            leaves[n++] = counts[s] << 9 | static_cast<std::uint64_t>(s);
        }
    }
    sort_keys(leaves.data(), n);
    // The tree by the two-queue method: leaves in order, then the made nodes in order.
    std::array<std::uint64_t, 2 * most> weight;
    std::array<std::uint16_t, 2 * most> parent;
    for (std::size_t i = 0; i < n; ++i) {
        weight[i] = leaves[i] >> 9;
    }
    std::size_t next_leaf = 0, next_node = n, made = n;
    const auto take = [&] {
        if (next_leaf < n && (next_node == made || weight[next_leaf] <= weight[next_node])) {
            return next_leaf++;
        }
        return next_node++;
    };
    for (; made < 2 * n - 1; ++made) {
        const std::size_t a = take();
        const std::size_t b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<std::uint16_t>(made);
    }
    // Depths from the root down (a parent is always made after its children).
    std::array<unsigned, 2 * most> depth;
    std::array<unsigned, 2 * most + 1> per_length{};
    unsigned deepest = 0;
    depth[2 * n - 2] = 0;
    for (std::size_t i = 2 * n - 2; i-- > 0;) {
        depth[i] = depth[parent[i]] + 1;
        if (i < n) {
            ++per_length[depth[i]];
            deepest = std::max(deepest, depth[i]);
        }
    }
    // Too long codes made shorter, keeping the code complete (JPEG's Annex K.3 way): two
    // leaves at the deepest level leave it; one takes their parent's place, and the other
    // joins a shallower leaf, which becomes a node of two leaves one level down.
    for (unsigned i = deepest; i > limit; --i) {
        while (per_length[i] > 0) {
            unsigned j = i - 2;
            while (per_length[j] == 0) {
                --j;
            }
            per_length[i] -= 2;
            per_length[i - 1] += 1;
            per_length[j + 1] += 2;
            per_length[j] -= 1;
        }
    }
    // The shortest lengths to the most frequent symbols.
    std::size_t k = n;
    for (unsigned length = 1; length <= limit; ++length) {
        for (unsigned c = 0; c < per_length[length]; ++c) {
            lengths[leaves[--k] & 0x1FF] = static_cast<std::uint8_t>(length);
        }
    }
}

constexpr std::array<std::uint8_t, 256> reversed_bytes() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b) {
            r |= ((v >> b) & 1u) << (7 - b);
        }
        table[v] = static_cast<std::uint8_t>(r);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> reversed_byte = reversed_bytes();

// Canonical codes for the lengths, bit-reversed for deflate's LSB-first order.
void canonical_codes(const std::uint8_t* lengths, int symbols, std::uint32_t* codes) {
    unsigned per_length[16] = {};
    for (int s = 0; s < symbols; ++s) {
        ++per_length[lengths[s]];
    }
    per_length[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (int length = 1; length < 16; ++length) {
        code = (code + per_length[length - 1]) << 1;
        next[length] = code;
    }
    for (int s = 0; s < symbols; ++s) {
        const unsigned length = lengths[s];
        if (length == 0) {
            codes[s] = 0;
            continue;
        }
        const unsigned c = next[length]++;
        const unsigned reversed = (static_cast<unsigned>(reversed_byte[c & 0xFFu]) << 8 |
                                   reversed_byte[(c >> 8) & 0xFFu]) >>
                                  (16 - length);
        codes[s] = reversed;
    }
}

// The header's bits, gathered LSB first.
class HeaderBits {
  public:
    HeaderBits(std::uint64_t* words, std::size_t capacity) : words_(words), capacity_(capacity) {}
    void put(std::uint32_t bits, unsigned count) {
        if (count == 0 || (size_ + count + 63) / 64 > capacity_) {
            return;  // the longest header, 3,700 bits, fits
        }
        const std::uint64_t v = bits & ((std::uint64_t{1} << count) - 1);
        const unsigned at = size_ % 64;
        words_[size_ / 64] |= v << at;
        if (at + count > 64) {
            words_[size_ / 64 + 1] |= v >> (64 - at);
        }
        size_ += count;
    }
    std::uint32_t size() const { return size_; }

  private:
    std::uint64_t* words_;
    std::size_t capacity_;
    std::uint32_t size_ = 0;
};

struct LengthSymbol {
    std::uint8_t symbol;  // 0..15 a length, 16 repeat the last, 17 and 18 runs of zeros
    std::uint8_t extra;   // the extra bits' value
};

// The code lengths run-length coded as deflate's code-length alphabet.
std::vector<LengthSymbol> run_length_coded(const std::uint8_t* lengths, int count) {
    std::vector<LengthSymbol> out;
    for (int i = 0; i < count;) {
        const std::uint8_t length = lengths[i];
        int run = 1;
        while (i + run < count && lengths[i + run] == length) {
            ++run;
        }
        i += run;
        if (length == 0) {
            for (; run >= 11; run -= std::min(run, 138)) {
                out.push_back({18, static_cast<std::uint8_t>(std::min(run, 138) - 11)});
            }
            if (run >= 3) {
                out.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            out.push_back({length, 0});
            --run;
            for (; run >= 3; run -= std::min(run, 6)) {
                out.push_back({16, static_cast<std::uint8_t>(std::min(run, 6) - 3)});
            }
        }
        for (; run > 0; --run) {
            out.push_back({length, 0});
        }
    }
    return out;
}

}  // namespace

ByteCounts count_bytes(const std::uint8_t* data, std::size_t size) {
    // Four tables, so that runs of one value do not wait on their own increments.
    std::uint32_t tables[4][256] = {};
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, data + i, 8);
        ++tables[0][v & 0xFF];
        ++tables[1][(v >> 8) & 0xFF];
        ++tables[2][(v >> 16) & 0xFF];
        ++tables[3][(v >> 24) & 0xFF];
        ++tables[0][(v >> 32) & 0xFF];
        ++tables[1][(v >> 40) & 0xFF];
        ++tables[2][(v >> 48) & 0xFF];
        ++tables[3][v >> 56];
    }
    for (; i < size; ++i) {
        ++tables[0][data[i]];
    }
    ByteCounts counts{};
    for (int v = 0; v < 256; ++v) {
        counts[static_cast<std::size_t>(v)] =
            tables[0][v] + tables[1][v] + tables[2][v] + tables[3][v];
    }
    return counts;
}

LiteralCode::LiteralCode(const ByteCounts& counts) {
    constexpr int all = literal_symbols + distance_symbols;
    std::uint64_t weights[literal_symbols] = {};
    for (int v = 0; v < 256; ++v) {
        weights[v] = counts[static_cast<std::size_t>(v)];
    }
    weights[end_of_block] = 1;
    if (std::count(weights, weights + 256, 0u) == 256) {
        weights[0] = 1;  // an empty block still needs a code of two symbols
    }
    std::uint8_t lengths[all] = {};
    huffman_lengths(weights, literal_symbols, max_literal_bits, lengths);
    lengths[literal_symbols] = 1;  // two distance codes of one bit, never used
    lengths[literal_symbols + 1] = 1;

    std::uint32_t codes[literal_symbols];
    canonical_codes(lengths, literal_symbols, codes);
    for (int s = 0; s < literal_symbols; ++s) {
        entries_[static_cast<std::size_t>(s)] = codes[s] | static_cast<std::uint32_t>(lengths[s])
                                                               << 16;
    }

    // The code lengths, coded by a code of their own.
    const std::vector<LengthSymbol> coded = run_length_coded(lengths, all);
    std::uint64_t length_counts[19] = {};
    for (const LengthSymbol& s : coded) {
        ++length_counts[s.symbol];
    }
    if (std::count(length_counts, length_counts + 19, 0u) == 18) {
        length_counts[length_counts[0] == 0 ? 0 : 1] = 1;  // a code needs two symbols
    }
    std::uint8_t length_lengths[19];
    huffman_lengths(length_counts, 19, max_length_code_bits, length_lengths);
    std::uint32_t length_codes[19];
    canonical_codes(length_lengths, 19, length_codes);

    static constexpr int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    int sent = 19;
    while (sent > 4 && length_lengths[order[sent - 1]] == 0) {
        --sent;
    }
    HeaderBits header(header_.data(), header_.size());
    header.put(literal_symbols - 257, 5);
    header.put(distance_symbols - 1, 5);
    header.put(static_cast<std::uint32_t>(sent - 4), 4);
    for (int i = 0; i < sent; ++i) {
        header.put(length_lengths[order[i]], 3);
    }
    static constexpr unsigned extra_bits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 2, 3, 7};
    for (const LengthSymbol& s : coded) {
        header.put(length_codes[s.symbol], length_lengths[s.symbol]);
        header.put(s.extra, extra_bits[s.symbol]);
    }
    header_bits_ = header.size();

    std::uint64_t bits = 3 + header_bits_ + lengths[end_of_block];
    for (int v = 0; v < 256; ++v) {
        bits += static_cast<std::uint64_t>(counts[static_cast<std::size_t>(v)]) * lengths[v];
    }
    block_bits_ = bits;
}

void LiteralBlockWriter::put(std::uint64_t bits, unsigned count) {
    buffer_ |= bits << count_;
    count_ += count;
    if (count_ >= 32) {
        flush_bytes();
    }
}

void LiteralBlockWriter::flush_bytes() {
    store_le64(out_, buffer_);
    out_ += count_ >> 3;
    buffer_ = (count_ & ~7u) == 64 ? 0 : buffer_ >> (count_ & ~7u);
    count_ &= 7;
}

void LiteralBlockWriter::begin_block(const LiteralCode& code, bool final) {
    code_ = &code;
    put(final ? 1 : 0, 1);
    put(2, 2);  // dynamic Huffman codes
    for (std::uint32_t b = 0; b < code.header_bits_; b += 32) {
        const std::uint64_t word = code.header_[b / 64] >> (b % 64);
        put(word & 0xFFFFFFFFu, std::min(32u, code.header_bits_ - b));
    }
}

void LiteralBlockWriter::put_literals(const std::uint8_t* data, std::size_t size) {
    flush_bytes();
    // Four codes of at most 14 bits joined, then added behind the at most 7 bits left.
    const std::uint32_t* table = code_->entries_.data();
    std::uint64_t buffer = buffer_;
    unsigned count = count_;
    std::uint8_t* out = out_;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const std::uint32_t e0 = table[data[i]], e1 = table[data[i + 1]];
        const std::uint32_t e2 = table[data[i + 2]], e3 = table[data[i + 3]];
        const unsigned l0 = e0 >> 16, l1 = e1 >> 16, l2 = e2 >> 16, l3 = e3 >> 16;
        const std::uint64_t c01 = (e0 & 0xFFFFu) | static_cast<std::uint64_t>(e1 & 0xFFFFu) << l0;
        const std::uint64_t c23 = (e2 & 0xFFFFu) | static_cast<std::uint64_t>(e3 & 0xFFFFu) << l2;
        buffer |= (c01 | c23 << (l0 + l1)) << count;
        count += l0 + l1 + l2 + l3;
        store_le64(out, buffer);
        out += count >> 3;
        buffer >>= count & 56u;
        count &= 7u;
    }
    buffer_ = buffer;
    count_ = count;
    out_ = out;
    for (; i < size; ++i) {
        const std::uint32_t e = table[data[i]];
        put(e & 0xFFFFu, e >> 16);
    }
}

void LiteralBlockWriter::end_block() {
    const std::uint32_t end = code_->entries_[end_of_block];
    put(end & 0xFFFFu, end >> 16);
    code_ = nullptr;
}

void LiteralBlockWriter::write_block(const LiteralCode& code, const std::uint8_t* data,
                                     std::size_t size, bool final) {
    begin_block(code, final);
    put_literals(data, size);
    end_block();
}

void LiteralBlockWriter::align(bool after_final) {
    if (!after_final) {
        put(0, 3);                     // BFINAL 0, BTYPE 00: stored
        count_ = (count_ + 7u) & ~7u;  // the padding bits are zero already
        put(0xFFFF0000u, 32);          // LEN 0, NLEN its complement
    }
    const unsigned bytes = (count_ + 7u) / 8u;
    store_le64(out_, buffer_);
    out_ += bytes;
    buffer_ = 0;
    count_ = 0;
}

}  // namespace engine
