#pragma once
// The instruction sets the enhancer route has row kernels for. Every set gives the same
// bytes; a caller may pin one (tests compare them, benchmarks time them).

#include <vector>

namespace engine::enhancer {

enum class Isa { portable, avx2, avx512 };

const char* isa_name(Isa isa);

// The instruction sets this CPU can run, portable first, widest last.
std::vector<Isa> available_isas();

// The widest available set.
Isa best_isa();

}  // namespace engine::enhancer
