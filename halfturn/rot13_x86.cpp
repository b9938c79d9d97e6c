// rot13_x86.cpp - Rot13Sse2 and Rot13Avx2: one pass over the text in blocks
// of 16 or 32 bytes that finds the NUL and rotates the letters together.
//
// Reads: the first block unaligned when it lies within one page, otherwise
// the aligned block around the text's first byte, ignoring the bytes before
// it; every later block aligned, in groups of four where an aligned group
// begins. An aligned block or group never straddles a page, and each holds a
// byte of text[0..strlen], so reads stay on the text's pages. The block after the first is read
// before the first is written, because the two overlap when the text is unaligned. Writes: exactly
// strlen + 1 bytes; the block that holds the NUL goes out through a spill of its rotated bytes.
#include "halfturn/rot13_kernels.h"

#ifdef HALFTURN_X86_KERNELS

#include <cpuid.h>
#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halfturn {

namespace {

// The smallest page size of x86.
constexpr std::uintptr_t kPageSize = 4096;

// Copies n bytes, 1 <= n <= 32, as two moves of the largest power of two not
// above n, which overlap unless n is that power.
inline void CopyShort(char* dst, const char* src, std::size_t n) {
  if (n >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(dst, src, 2);
    std::memcpy(dst + n - 2, src + n - 2, 2);
  } else {
    dst[0] = src[0];
  }
}

// Both kernels find letters the same way: a byte is a letter when its
// lower-case fold (| 0x20) lies in 'a'..'z', and no other byte folds into
// that range. Adding 0x80 - 'a' moves 'a'..'z' to -128..-103, the bottom of
// the signed range, where one signed compare finds the letters and another
// the first half of the alphabet, 'a'..'m' at -128..-116.
constexpr char kFold = 0x20;
constexpr char kBias = static_cast<char>(0x80 - 'a');
constexpr char kPastLetters = -128 + 26;
constexpr char kPastFirstHalf = -128 + 13;

// Four blocks share one test for the NUL, through their bytewise minimum.
constexpr std::size_t kBlocksPerGroup = 4;

// ---- SSE2, 16 bytes -------------------------------------------------------

__attribute__((target("sse2"))) inline __m128i Rotate(__m128i v) {
  const __m128i x = _mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(kFold)), _mm_set1_epi8(kBias));
  const __m128i letter = _mm_cmpgt_epi8(_mm_set1_epi8(kPastLetters), x);
  const __m128i firstHalf = _mm_cmpgt_epi8(_mm_set1_epi8(kPastFirstHalf), x);
  // -13 for every letter, 26 more for the first half.
  const __m128i shift = _mm_add_epi8(_mm_and_si128(letter, _mm_set1_epi8(-13)),
                                     _mm_and_si128(firstHalf, _mm_set1_epi8(26)));
  return _mm_add_epi8(v, shift);
}

__attribute__((target("sse2"))) inline __m128i Load16(const char* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2"))) inline void Store(char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bit k set when byte k is NUL.
__attribute__((target("sse2"))) inline unsigned NulMask(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// Writes bytes from..from+n-1 of v to dst; from + n <= 16, n >= 1.
__attribute__((target("sse2"))) inline void StorePart(char* dst, __m128i v, std::size_t from,
                                                      std::size_t n) {
  alignas(16) char spill[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(spill), v);
  CopyShort(dst, spill + from, n);
}

}  // namespace

__attribute__((target("sse2"))) void Rot13Sse2(char* result, const char* text) {
  constexpr std::size_t kWidth = 16;
  constexpr std::size_t kGroup = kBlocksPerGroup * kWidth;
  const auto start = reinterpret_cast<std::uintptr_t>(text);
  const std::size_t skip = start % kWidth;  // [0, 16): bytes of the aligned block before text
  const bool unaligned = start % kPageSize <= kPageSize - kWidth;
  __m128i first;
  unsigned nul;
  if (unaligned) {
    first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    nul = NulMask(first);
  } else {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the aligned block starts before text
    first = Load16(reinterpret_cast<const char*>(start - skip));
    nul = NulMask(first) >> skip;
  }
  if (nul != 0) {
    StorePart(result, Rotate(first), unaligned ? 0 : skip, std::countr_zero(nul) + 1);
    return;
  }
  std::size_t i = kWidth - skip;  // text + i is aligned
  __m128i block = Load16(text + i);
  if (unaligned) {
    Store(result, Rotate(first));
  } else {
    StorePart(result, Rotate(first), skip, kWidth - skip);
  }
  for (;;) {
    while ((start + i) % kGroup == 0) {
      const __m128i b1 = Load16(text + i + kWidth);
      const __m128i b2 = Load16(text + i + 2 * kWidth);
      const __m128i b3 = Load16(text + i + 3 * kWidth);
      if (NulMask(_mm_min_epu8(_mm_min_epu8(block, b1), _mm_min_epu8(b2, b3))) != 0) {
        break;
      }
      Store(result + i, Rotate(block));
      Store(result + i + kWidth, Rotate(b1));
      Store(result + i + 2 * kWidth, Rotate(b2));
      Store(result + i + 3 * kWidth, Rotate(b3));
      i += kGroup;
      block = Load16(text + i);
    }
    if ((nul = NulMask(block)) != 0) {
      break;
    }
    Store(result + i, Rotate(block));
    i += kWidth;
    block = Load16(text + i);
  }
  StorePart(result + i, Rotate(block), 0, std::countr_zero(nul) + 1);
}

namespace {

// ---- AVX2, 32 bytes -------------------------------------------------------

__attribute__((target("avx2"))) inline __m256i Rotate(__m256i v) {
  const __m256i x =
      _mm256_add_epi8(_mm256_or_si256(v, _mm256_set1_epi8(kFold)), _mm256_set1_epi8(kBias));
  const __m256i letter = _mm256_cmpgt_epi8(_mm256_set1_epi8(kPastLetters), x);
  const __m256i firstHalf = _mm256_cmpgt_epi8(_mm256_set1_epi8(kPastFirstHalf), x);
  // +13 for the first half, -13 for the second, 0 for every other byte.
  const __m256i shift = _mm256_and_si256(
      letter, _mm256_blendv_epi8(_mm256_set1_epi8(-13), _mm256_set1_epi8(13), firstHalf));
  return _mm256_add_epi8(v, shift);
}

__attribute__((target("avx2"))) inline __m256i Load32(const char* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void Store(char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Bit k set when byte k is NUL.
__attribute__((target("avx2"))) inline unsigned NulMask(__m256i v) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// Writes bytes from..from+n-1 of v to dst; from + n <= 32, n >= 1.
__attribute__((target("avx2"))) inline void StorePart(char* dst, __m256i v, std::size_t from,
                                                      std::size_t n) {
  alignas(32) char spill[32];
  _mm256_store_si256(reinterpret_cast<__m256i*>(spill), v);
  CopyShort(dst, spill + from, n);
}

}  // namespace

__attribute__((target("avx2"))) void Rot13Avx2(char* result, const char* text) {
  constexpr std::size_t kWidth = 32;
  constexpr std::size_t kGroup = kBlocksPerGroup * kWidth;
  const auto start = reinterpret_cast<std::uintptr_t>(text);
  const std::size_t skip = start % kWidth;  // [0, 32): bytes of the aligned block before text
  const bool unaligned = start % kPageSize <= kPageSize - kWidth;
  __m256i first;
  unsigned nul;
  if (unaligned) {
    first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    nul = NulMask(first);
  } else {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the aligned block starts before text
    first = Load32(reinterpret_cast<const char*>(start - skip));
    nul = NulMask(first) >> skip;
  }
  if (nul != 0) {
    StorePart(result, Rotate(first), unaligned ? 0 : skip, std::countr_zero(nul) + 1);
    return;
  }
  std::size_t i = kWidth - skip;  // text + i is aligned
  __m256i block = Load32(text + i);
  if (unaligned) {
    Store(result, Rotate(first));
  } else {
    StorePart(result, Rotate(first), skip, kWidth - skip);
  }
  for (;;) {
    while ((start + i) % kGroup == 0) {
      const __m256i b1 = Load32(text + i + kWidth);
      const __m256i b2 = Load32(text + i + 2 * kWidth);
      const __m256i b3 = Load32(text + i + 3 * kWidth);
      if (NulMask(_mm256_min_epu8(_mm256_min_epu8(block, b1), _mm256_min_epu8(b2, b3))) != 0) {
        break;
      }
      Store(result + i, Rotate(block));
      Store(result + i + kWidth, Rotate(b1));
      Store(result + i + 2 * kWidth, Rotate(b2));
      Store(result + i + 3 * kWidth, Rotate(b3));
      i += kGroup;
      block = Load32(text + i);
    }
    if ((nul = NulMask(block)) != 0) {
      break;
    }
    Store(result + i, Rotate(block));
    i += kWidth;
    block = Load32(text + i);
  }
  StorePart(result + i, Rotate(block), 0, std::countr_zero(nul) + 1);
}

// Asked with cpuid rather than __builtin_cpu_supports, whose runtime support
// would add a constructor to the library.
bool CpuHasSse2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
}

namespace {

// XCR0: which register states the operating system saves on a task switch.
__attribute__((target("xsave"))) std::uint64_t EnabledRegisterStates() { return _xgetbv(0); }

}  // namespace

bool CpuHasAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return false;
  }
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) {
    return false;
  }
  constexpr std::uint64_t kSseAndAvxState = 0x6;  // XCR0 bits 1 (xmm) and 2 (upper ymm halves)
  if ((EnabledRegisterStates() & kSseAndAvxState) != kSseAndAvxState) {
    return false;
  }
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX2) != 0;
}

}  // namespace halfturn

#endif  // HALFTURN_X86_KERNELS
