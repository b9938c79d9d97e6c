// cpu.cpp - CpuHasSse2, CpuHasAvx2, CpuHasAvx512 and CpuHasVbmi: whether this
// CPU, and for AVX2 and AVX-512 also the operating system, can run the x86
// kernels. Compiled for the baseline ISA, since it runs before any kernel is
// chosen.
#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

#include "halfturn/rot13_kernels.h"

namespace halfturn {

namespace {

// XCR0: which register states the operating system saves on a task switch.
__attribute__((target("xsave"))) std::uint64_t EnabledRegisterStates() { return _xgetbv(0); }

struct Features {
  bool sse2 = false;
  bool avx2 = false;
  bool avx512 = false;  // AVX-512F and BW, which the avx512 kernel's file is compiled for
  bool vbmi = false;    // and VBMI and VL, which the table kernels' file is compiled for
};

// Three cpuid leaves (0 for the highest leaf, 1 and 7) and XCR0, each asked
// once: in a virtual machine every cpuid traps to the hypervisor, which can
// take tens of microseconds.
Features Detect() {
  Features f;
  const unsigned highest = __get_cpuid_max(0, nullptr);  // 0 where there is no cpuid
  if (highest < 1) {
    return f;
  }
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  f.sse2 = (edx & bit_SSE2) != 0;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) {
    return f;
  }
  const std::uint64_t states = EnabledRegisterStates();
  constexpr std::uint64_t kSseAndAvxState = 0x6;  // XCR0 bits 1 (xmm) and 2 (upper ymm halves)
  // and 5 (opmask registers), 6 (upper halves of zmm0-15) and 7 (zmm16-31)
  constexpr std::uint64_t kAvx512State = 0xE6;
  if ((states & kSseAndAvxState) != kSseAndAvxState || highest < 7) {
    return f;
  }
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  f.avx2 = (ebx & bit_AVX2) != 0;
  f.avx512 = f.avx2 && (states & kAvx512State) == kAvx512State && (ebx & bit_AVX512F) != 0 &&
             (ebx & bit_AVX512BW) != 0;
  f.vbmi = f.avx512 && (ebx & bit_AVX512VL) != 0 && (ecx & bit_AVX512VBMI) != 0;
  return f;
}

// Asked on first use, never at load: __builtin_cpu_supports would add a
// constructor to the library.
const Features& CpuFeatures() {
  static const Features features = Detect();
  return features;
}

}  // namespace

bool CpuHasSse2() { return CpuFeatures().sse2; }
bool CpuHasAvx2() { return CpuFeatures().avx2; }
bool CpuHasAvx512() { return CpuFeatures().avx512; }
bool CpuHasVbmi() { return CpuFeatures().vbmi; }

}  // namespace halfturn
