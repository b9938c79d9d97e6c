// neon.cpp - Rot13Neon: the generic kernel on 16-byte NEON (Advanced SIMD)
// blocks, and CpuHasNeon. NEON is part of the AArch64 baseline, so this file
// is compiled with the target's default flags, like the byte loop.
//
// The build compiles it for AArch64 only; tools that parse every source file
// for the build machine find it empty elsewhere.
#if defined(__aarch64__)

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"

namespace halfturn {
namespace {

struct Neon {
  typedef unsigned char Vec __attribute__((vector_size(16)));
  static constexpr std::size_t kWidth = 16;
  using Narrow = Words<8>;

  // One load instruction serves aligned and unaligned addresses alike.
  static Vec Load(const char* p) { return LoadUnaligned(p); }
  static Vec LoadUnaligned(const char* p) {
    return (Vec)vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
  }
  static void Store(char* p, Vec v) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), (uint8x16_t)v); }
  // NEON has no byte movemask: narrowing each 16-bit lane of the compare by 4
  // bits keeps 4 bits per byte, bits 4k..4k+3 all set when byte k is 0.
  static std::uint64_t NulMask(Vec v) {
    const uint8x16_t zero = vceqzq_u8((uint8x16_t)v);
    const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(zero), 4);
    return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
  }
  static std::size_t FirstNul(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_ctzll(mask)) / 4;
  }
  static Vec Min(Vec a, Vec b) { return (Vec)vminq_u8((uint8x16_t)a, (uint8x16_t)b); }
};

}  // namespace

void Rot13Neon(char* result, const char* text) { Rot13<Neon>(result, text); }

// Every AArch64 Linux system has Advanced SIMD, and the kernel says so in
// HWCAP; elsewhere the compiler's __ARM_NEON is all there is to ask.
bool CpuHasNeon() {
#if defined(__linux__)
  return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#elif defined(__ARM_NEON)
  return true;
#else
  return false;
#endif
}

}  // namespace halfturn

#endif  // __aarch64__
