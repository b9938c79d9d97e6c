// blocks128.h - the 16-byte x86 trait: the SSE2 kernel's blocks, and the
// AVX2 kernel's half blocks for texts shorter than 32 bytes.
//
// Included only by the per-ISA files, each compiled for its ISA, so the AVX2
// file gets its own VEX-encoded copy; see generic/rot13_blocks.h.
#ifndef HALFTURN_X86_BLOCKS128_H
#define HALFTURN_X86_BLOCKS128_H

#include <emmintrin.h>

#include <cstddef>

#include "halfturn/generic/rot13_blocks.h"

namespace halfturn {
namespace {  // NOLINT(cert-dcl59-cpp): one copy per ISA file

struct Blocks128 {
  typedef unsigned char Vec __attribute__((vector_size(16)));
  static constexpr std::size_t kWidth = 16;
  using Narrow = Words<8>;

  static Vec Load(const char* p) {
    return (Vec)_mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  static Vec LoadUnaligned(const char* p) {
    return (Vec)_mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void Store(char* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), (__m128i)v); }
  // Bit k set when byte k is 0.
  static unsigned NulMask(Vec v) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8((__m128i)v, _mm_setzero_si128())));
  }
  static std::size_t FirstNul(unsigned mask) {
    return static_cast<std::size_t>(__builtin_ctz(mask));
  }
  static Vec Min(Vec a, Vec b) { return (Vec)_mm_min_epu8((__m128i)a, (__m128i)b); }
};

}  // namespace
}  // namespace halfturn

#endif  // HALFTURN_X86_BLOCKS128_H
