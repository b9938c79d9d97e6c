// rot13_kernels.cpp - the byte loop, and the choice of kernel for this CPU.
#include "halfturn/rot13_kernels.h"

#include <cstddef>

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

}  // namespace

void Rot13Bytes(char* result, const char* text) {
  for (std::size_t i = 0;; ++i) {
    const char c = text[i];
    result[i] = RotateByte(c);
    if (c == '\0') {
      return;
    }
  }
}

Rot13Kernel BestKernel() {
#if defined(HALFTURN_X86_KERNELS) && !defined(ADDINS_SANITIZE)
  if (CpuHasAvx2()) {
    return Rot13Avx2;
  }
  if (CpuHasSse2()) {
    return Rot13Sse2;
  }
#endif
  return Rot13Bytes;
}

}  // namespace halfturn
