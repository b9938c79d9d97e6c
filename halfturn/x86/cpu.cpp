// cpu.cpp - CpuHasSse2, CpuHasAvx2, CpuHasAvx512 and CpuHasVbmi: whether this
// CPU, and for AVX2 and AVX-512 also the operating system, can run the x86
// kernels.
// Compiled for the baseline ISA, since it runs before any kernel is chosen.
#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

#include "halfturn/rot13_kernels.h"

namespace halfturn {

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

// AVX-512BW, which the kernel's file is compiled for, and AVX-512F and AVX2,
// which that takes in.
bool CpuHasAvx512() {
  if (!CpuHasAvx2()) {
    return false;
  }
  // XCR0 bits 1 and 2 as above, 5 (opmask registers), 6 (upper halves of
  // zmm0-15) and 7 (zmm16-31).
  constexpr std::uint64_t kAvx512State = 0xE6;
  if ((EnabledRegisterStates() & kAvx512State) != kAvx512State) {
    return false;
  }
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX512F) != 0 &&
         (ebx & bit_AVX512BW) != 0;
}

// AVX-512VBMI and AVX-512VL, which the table kernels' file is compiled for
// besides AVX-512BW.
bool CpuHasVbmi() {
  if (!CpuHasAvx512()) {
    return false;
  }
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_AVX512VL) != 0 &&
         (ecx & bit_AVX512VBMI) != 0;
}

}  // namespace halfturn
