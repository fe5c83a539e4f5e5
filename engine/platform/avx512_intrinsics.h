#pragma once
// The intrinsics header for the files built for AVX-512.
//
// GCC 12's AVX-512 headers seed "undefined" vectors with themselves (the
// _mm512_undefined_* values), which its own uninitialised-use checks then report from every
// intrinsic that uses one: silenced for the header only, our own code stays checked.

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Unoptimised, GCC expands some AVX-512 intrinsics (_mm512_roundscale_ps, the gathers, the
// masked conversions) to macros that cast an all-ones mask to a signed short themselves; the
// cast lands in the including file, so the warning is off there for unoptimised GCC builds.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
