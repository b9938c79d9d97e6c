// avx2.cpp - Rot13Avx2: the generic kernel on 32-byte AVX2 blocks, with
// 16-byte blocks for shorter texts. Compiled with -mavx2; callers check
// CpuHasAvx2 first.
#include <immintrin.h>

#include <cstddef>

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"
#include "halfturn/x86/blocks128.h"

namespace halfturn {
namespace {

struct Avx2 {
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

void Rot13Avx2(char* result, const char* text) { Rot13<Avx2>(result, text); }

}  // namespace halfturn
