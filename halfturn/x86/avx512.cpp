// avx512.cpp - Rot13Avx512: the generic kernel on 64-byte AVX-512 blocks,
// with 32- and 16-byte blocks for shorter texts. Compiled with -mavx512bw
// (which takes in AVX-512F and AVX2); callers check CpuHasAvx512 first.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"
#include "halfturn/x86/blocks256.h"

namespace halfturn {
namespace {

struct Avx512 {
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
  // The generic formula with its two compares into mask registers, which
  // pick the bytes of two masked adds: six instructions where the compares
  // into vectors take nine.
  static Vec Rotate(Vec v) {
    const auto block = (__m512i)v;
    const __m512i x = _mm512_add_epi8(_mm512_or_si512(block, _mm512_set1_epi8(0x20)),
                                      _mm512_set1_epi8(static_cast<char>(0x80 - 'a')));
    const __mmask64 letter = _mm512_cmplt_epi8_mask(x, _mm512_set1_epi8(-128 + 26));
    const __mmask64 firstHalf = _mm512_cmplt_epi8_mask(x, _mm512_set1_epi8(-128 + 13));
    const __m512i down = _mm512_mask_sub_epi8(block, letter, block, _mm512_set1_epi8(13));
    return (Vec)_mm512_mask_add_epi8(down, firstHalf, down, _mm512_set1_epi8(26));
  }
};

}  // namespace

void Rot13Avx512(char* result, const char* text) { Rot13<Avx512>(result, text); }

}  // namespace halfturn
