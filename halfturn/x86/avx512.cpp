// avx512.cpp - Rot13Avx512: the generic kernel on 64-byte AVX-512 blocks,
// with 32- and 16-byte blocks for shorter texts. Compiled with -mavx512bw
// (which takes in AVX-512F and AVX2); callers check CpuHasAvx512 first.
#include <immintrin.h>

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"
#include "halfturn/x86/blocks512.h"

namespace halfturn {
namespace {

struct Avx512 : Blocks512 {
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
