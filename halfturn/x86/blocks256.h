// blocks256.h - the 32-byte x86 trait: the AVX2 kernel's blocks, and the
// AVX-512 kernel's half blocks for texts shorter than 64 bytes.
//
// Included only by the per-ISA files, each compiled for its ISA, so every
// file gets its own copy in its own encoding; see generic/rot13_blocks.h.
#ifndef HALFTURN_X86_BLOCKS256_H
#define HALFTURN_X86_BLOCKS256_H

#include <immintrin.h>

#include <cstddef>

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/x86/blocks128.h"

namespace halfturn {
namespace {  // NOLINT(cert-dcl59-cpp): one copy per ISA file

struct Blocks256 {
  typedef unsigned char Vec __attribute__((vector_size(32)));
  static constexpr std::size_t kWidth = 32;
  using Narrow = Blocks128;

  static Vec Load(const char* p) {
    return (Vec)_mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Vec LoadUnaligned(const char* p) {
    return (Vec)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void Store(char* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), (__m256i)v);
  }
  // Bit k set when byte k is 0.
  static unsigned NulMask(Vec v) {
    return static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8((__m256i)v, _mm256_setzero_si256())));
  }
  static std::size_t FirstNul(unsigned mask) {
    return static_cast<std::size_t>(__builtin_ctz(mask));
  }
  static Vec Min(Vec a, Vec b) { return (Vec)_mm256_min_epu8((__m256i)a, (__m256i)b); }
};

}  // namespace
}  // namespace halfturn

#endif  // HALFTURN_X86_BLOCKS256_H
