// rot13_kernels.h - the kernels behind Rot13 and the one list of them;
// internal to halfturn, its tests and benchmarks, never exported.
//
// A kernel is Rot13 for non-null pointers: it writes the rotation of the
// NUL-terminated text to result, exactly strlen(text) + 1 bytes, and result
// and text may overlap in any way: the result is the rotation of the text as
// it was, as memmove gives a copy. The vector kernels never read a page that
// holds no byte of text[0..strlen], so a text may end right before an
// unmapped page; within the NUL's page they read past it, which memory
// checkers cannot tell from an overrun.
#ifndef HALFTURN_ROT13_KERNELS_H
#define HALFTURN_ROT13_KERNELS_H

#include <span>

namespace halfturn {

using Rot13Function = void (*)(char* result, const char* text);

struct Rot13Kernel {
  const char* name;
  Rot13Function run;
  bool (*supported)();  // whether this CPU and operating system run it
};

// Every kernel of this build, fastest first; the last, the byte loop, runs
// everywhere. Dispatch, tests and benchmarks all take their kernels from here.
std::span<const Rot13Kernel> Rot13Kernels();

// Whether a memory checker watches this process: a sanitizer compiled in,
// or valgrind at run time. Its checks cannot know that a vector kernel's read
// past the NUL, within the NUL's page, is safe.
bool MemoryCheckerWatches();

// The byte loop where a memory checker watches, else the first supported
// kernel.
Rot13Function ChooseRot13();

// The kernels, for the list above; a vector kernel only where its row says.
void Rot13Bytes(char* result, const char* text);
#ifdef HALFTURN_X86_KERNELS
void Rot13Sse2(char* result, const char* text);
void Rot13Avx2(char* result, const char* text);
void Rot13Avx512(char* result, const char* text);
void Rot13Vbmi512(char* result, const char* text);
void Rot13Vbmi256(char* result, const char* text);
bool CpuHasSse2();
bool CpuHasAvx2();
bool CpuHasAvx512();
bool CpuHasVbmi();
#endif
#ifdef HALFTURN_WASM_KERNELS
void Rot13Simd128(char* result, const char* text);
#endif
#ifdef HALFTURN_ARM64_KERNELS
void Rot13Neon(char* result, const char* text);
bool CpuHasNeon();
#endif

}  // namespace halfturn

#endif  // HALFTURN_ROT13_KERNELS_H
