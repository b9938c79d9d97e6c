// blocks512.h - the 64-byte x86 trait without a rotation: loads, store and
// NUL test on AVX-512 blocks, shared by the arithmetic kernel (avx512.cpp)
// and the table lookup (vbmi.cpp), which each add their own Rotate.
//
// Included only by the per-ISA files, each compiled for its ISA, so every
// file gets its own copy in its own encoding; see generic/rot13_blocks.h.
#ifndef HALFTURN_X86_BLOCKS512_H
#define HALFTURN_X86_BLOCKS512_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "halfturn/x86/blocks256.h"

namespace halfturn {
namespace {  // NOLINT(cert-dcl59-cpp): one copy per ISA file

struct Blocks512 {
  typedef unsigned char Vec __attribute__((vector_size(64)));
  static constexpr std::size_t kWidth = 64;
  using Narrow = Blocks256;

  static Vec Load(const char* p) { return (Vec)_mm512_load_si512(p); }
  static Vec LoadUnaligned(const char* p) { return (Vec)_mm512_loadu_si512(p); }
  static void Store(char* p, Vec v) { _mm512_storeu_si512(p, (__m512i)v); }
  // Bit k set when byte k is 0: a compare into a mask register.
  static std::uint64_t NulMask(Vec v) {
    return _mm512_cmpeq_epi8_mask((__m512i)v, _mm512_setzero_si512());
  }
  static std::size_t FirstNul(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  static Vec Min(Vec a, Vec b) { return (Vec)_mm512_min_epu8((__m512i)a, (__m512i)b); }
};

}  // namespace
}  // namespace halfturn

#endif  // HALFTURN_X86_BLOCKS512_H
