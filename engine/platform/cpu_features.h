#pragma once
// What the running CPU offers, for the kernels that exist in several vector widths. The
// answer matches the compile flags of the *_avx2.cpp and *_avx512.cpp files: a kernel is
// only called when every instruction set it was built for is present.

namespace engine {

// AVX2 with FMA and BMI2.
bool cpu_has_avx2();

// AVX-512 F, BW, VL and DQ, together with everything of cpu_has_avx2().
bool cpu_has_avx512();

}  // namespace engine
