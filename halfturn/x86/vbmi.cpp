// vbmi.cpp - Rot13Vbmi512 and Rot13Vbmi256: the generic kernel with each
// block looked up in a table of the rotated bytes, on 64- and 32-byte
// blocks. Compiled with -mavx512vbmi -mavx512vl -mavx512bw; callers check
// CpuHasVbmi first.
//
// A block costs a load, a mask of the bytes the table covers, one vpermi2b
// (which keeps the other bytes under the mask), a NUL test and a store,
// where the compare-and-add rotation takes six vector instructions.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"
#include "halfturn/x86/blocks512.h"

namespace halfturn {
namespace {

// Each byte below 0x80 rotated; the bytes from 0x80 up are no letters.
constexpr std::array<unsigned char, 128> kRotated = [] {
  std::array<unsigned char, 128> table{};
  for (unsigned c = 0; c < 128; ++c) {
    const unsigned folded = c | 0x20U;  // the lower-case letter, if c is one
    table[c] = static_cast<unsigned char>(folded >= 'a' && folded <= 'm'   ? c + 13
                                          : folded >= 'n' && folded <= 'z' ? c - 13
                                                                           : c);
  }
  return table;
}();

alignas(64) constexpr std::array<unsigned char, 128> kTable = kRotated;

// The masked store both widths share: only the first n bytes are written,
// and a masked store touches no page of the bytes it leaves out.
template <class Vec>
void StoreFirstBytes(char* p, Vec v, std::size_t n) {
  if constexpr (sizeof(Vec) == 64) {
    _mm512_mask_storeu_epi8(p, ~std::uint64_t{0} >> (64 - n), (__m512i)v);
  } else {
    _mm256_mask_storeu_epi8(p, ~std::uint32_t{0} >> (32 - n), (__m256i)v);
  }
}

// 32-byte blocks: vpermi2b on ymm registers picks from 64 bytes, so the table
// holds 0x40..0x7F, where all letters lie, and the mask is the one signed
// compare that finds them.
struct Vbmi256 : Blocks256 {
  static void StoreFirst(char* p, Vec v, std::size_t n) { StoreFirstBytes(p, v, n); }
  static Vec Rotate(Vec v) {
    const auto block = (__m256i)v;
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTable.data() + 0x40));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTable.data() + 0x60));
    const __mmask32 covered = _mm256_cmpgt_epi8_mask(block, _mm256_set1_epi8(0x3F));
    return (Vec)_mm256_mask2_permutex2var_epi8(low, block, covered, high);
  }
};

// 64-byte blocks: vpermi2b on zmm registers picks from all 128 table bytes;
// the mask is the bytes whose top bit is clear.
struct Vbmi512 : Blocks512 {
  using Narrow = Vbmi256;
  static void StoreFirst(char* p, Vec v, std::size_t n) { StoreFirstBytes(p, v, n); }
  static Vec Rotate(Vec v) {
    const auto block = (__m512i)v;
    const __m512i low = _mm512_load_si512(kTable.data());
    const __m512i high = _mm512_load_si512(kTable.data() + 64);
    const __mmask64 ascii = _knot_mask64(_mm512_movepi8_mask(block));
    return (Vec)_mm512_mask2_permutex2var_epi8(low, block, ascii, high);
  }
};

}  // namespace

void Rot13Vbmi512(char* result, const char* text) { Rot13<Vbmi512>(result, text); }
void Rot13Vbmi256(char* result, const char* text) { Rot13<Vbmi256>(result, text); }

}  // namespace halfturn
