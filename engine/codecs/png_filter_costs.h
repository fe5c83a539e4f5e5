#pragma once
// The PNG writer's row kernels. The filter choice: for one row, the sum of magnitudes (each filtered byte
// read as a signed byte) that "none", "sub", "up" and "paeth" would give. The sums are
// exact integers, so the scalar and the vector kernels choose alike and the file's bytes
// do not depend on the CPU.

#include <cstddef>
#include <cstdint>

namespace engine::codec {

// PNG's Paeth predictor of a byte from its left (a), upper (b) and upper-left (c) bytes.
inline int paeth_predict(int a, int b, int c) {
    const int pa = b > c ? b - c : c - b;
    const int pb = a > c ? a - c : c - a;
    const int pc = a + b > 2 * c ? a + b - 2 * c : 2 * c - a - b;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

struct FilterCosts {
    unsigned none = 0;
    unsigned sub = 0;
    unsigned up = 0;
    unsigned paeth = 0;
};

// The costs of the row's bytes [bpp, n) (those with a left neighbour), n > bpp.
FilterCosts filter_costs_scalar(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                                std::size_t bpp);
#if TEXT_CLARITY_X86
// The same with AVX2, 32 bytes at a time; call only when cpu_has_avx2().
FilterCosts filter_costs_avx2(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                              std::size_t bpp);
#endif

// The costs of the whole row through the kernel the CPU allows (`vector` false: the scalar
// one, for tests comparing the two).
FilterCosts row_filter_costs(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                             std::size_t bpp, bool vector = true);

// The row filtered by "paeth" (its first bpp bytes as "up" does), through the kernel the
// CPU allows (`vector` false: the scalar loop).
void paeth_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                  std::uint8_t* out, bool vector = true);
void paeth_filter_scalar(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                         std::size_t bpp, std::uint8_t* out);
#if TEXT_CLARITY_X86
// The bytes [bpp, n) 32 at a time, n > bpp; call only when cpu_has_avx2().
void paeth_filter_avx2(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                       std::size_t bpp, std::uint8_t* out);
#endif

// A row of B,G,R pixels in PNG's R,G,B order, through the kernel the CPU allows (`vector`
// false: the scalar loop). The writer's other layouts need no kernel of their own: grey
// rows are filtered where they lie, and B,G,R,A pixels swap as 32-bit words, which the
// compiler vectorizes.
void rgb_from_bgr(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* rgb,
                  bool vector = true);
void rgb_from_bgr_scalar(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* rgb);
#if TEXT_CLARITY_X86
// Five pixels to a 16-byte shuffle; call only when cpu_has_avx2().
void rgb_from_bgr_avx2(const std::uint8_t* bgr, std::size_t pixels, std::uint8_t* rgb);
#endif

}  // namespace engine::codec
