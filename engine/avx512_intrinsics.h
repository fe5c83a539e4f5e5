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
