// rot13_kernels.cpp - the byte loop, the list of kernels and the choice
// among them.
#include "halfturn/rot13_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#ifdef HALFTURN_HAVE_VALGRIND_H
#include <valgrind/valgrind.h>
#endif

// A sanitizer the compiler reports, however it was switched on: its checks
// cannot know that a read past the NUL within the NUL's page is safe.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_HWADDRESS__)
#define HALFTURN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define HALFTURN_SANITIZED 1
#endif
#endif

namespace halfturn {

namespace {

// 'A'..'M' and 'a'..'m' move 13 up, 'N'..'Z' and 'n'..'z' 13 down; every
// other byte, 0x80..0xFF included, stays.
constexpr char RotateByte(char c) {
  const auto folded = static_cast<char>(c | 0x20);  // the lower-case letter, if c is one
  if (folded >= 'a' && folded <= 'm') {
    return static_cast<char>(c + 13);
  }
  if (folded >= 'n' && folded <= 'z') {
    return static_cast<char>(c - 13);
  }
  return c;
}

bool Always() { return true; }

constexpr Rot13Kernel kKernels[] = {
#ifdef HALFTURN_X86_KERNELS
    {"vbmi512", Rot13Vbmi512, CpuHasVbmi},  // 64-byte blocks looked up in a table
    {"vbmi256", Rot13Vbmi256, CpuHasVbmi},  // 32-byte blocks looked up in a table
    {"avx512", Rot13Avx512, CpuHasAvx512},  // 64-byte blocks
    {"avx2", Rot13Avx2, CpuHasAvx2},        // 32-byte blocks
    {"sse2", Rot13Sse2, CpuHasSse2},        // 16-byte blocks
#endif
#ifdef HALFTURN_WASM_KERNELS
    {"simd128", Rot13Simd128, Always},  // 16-byte blocks; the module requires SIMD128
#endif
#ifdef HALFTURN_ARM64_KERNELS
    {"neon", Rot13Neon, CpuHasNeon},  // 16-byte blocks
#endif
    {"bytes", Rot13Bytes, Always},
};

}  // namespace

// Forward, each byte read before its place in result is written, unless the
// result starts above the text: then back from the NUL, as memmove does.
void Rot13Bytes(char* result, const char* text) {
  if (reinterpret_cast<std::uintptr_t>(result) > reinterpret_cast<std::uintptr_t>(text)) {
    for (std::size_t i = std::strlen(text) + 1; i-- > 0;) {
      result[i] = RotateByte(text[i]);
    }
    return;
  }
  for (std::size_t i = 0;; ++i) {
    const char c = text[i];
    result[i] = RotateByte(c);
    if (c == '\0') {
      return;
    }
  }
}

std::span<const Rot13Kernel> Rot13Kernels() { return kKernels; }

bool MemoryCheckerWatches() {
#ifdef HALFTURN_SANITIZED
  return true;
#elif defined(HALFTURN_HAVE_VALGRIND_H)
  // memcheck replaces the C library's string functions, which read past the
  // NUL too, but cannot replace ours. The check is a few no-op instructions.
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

Rot13Function ChooseRot13() {
  if (MemoryCheckerWatches()) {
    return Rot13Bytes;
  }
  for (const Rot13Kernel& kernel : kKernels) {
    if (kernel.supported()) {
      return kernel.run;
    }
  }
  return Rot13Bytes;
}

static_assert(std::size(kKernels) >= 1);

}  // namespace halfturn
