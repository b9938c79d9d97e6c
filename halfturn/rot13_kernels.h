// rot13_kernels.h - the copy loops behind Rot13; internal to halfturn and its
// tests, never exported.
//
// Every kernel writes the rotation of the NUL-terminated text to result:
// exactly strlen(text) + 1 bytes, the NUL included. Each block of the text is
// read before anything is written over it, so result may equal text or start
// below it; a result that starts inside the text above its first byte is the
// caller's matter. The vector kernels read aligned blocks and never touch a
// page that holds no byte of text[0..strlen], so a text may end right before
// an unmapped page.
#ifndef HALFTURN_ROT13_KERNELS_H
#define HALFTURN_ROT13_KERNELS_H

namespace halfturn {

using Rot13Kernel = void (*)(char* result, const char* text);

// One byte at a time; any CPU.
void Rot13Bytes(char* result, const char* text);

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define HALFTURN_X86_KERNELS 1
// 16 and 32 bytes at a time; call only where the CPU has SSE2 or AVX2.
void Rot13Sse2(char* result, const char* text);
void Rot13Avx2(char* result, const char* text);

// Whether this CPU, and for AVX2 also the operating system, can run them.
bool CpuHasSse2();
bool CpuHasAvx2();
#endif

// The fastest kernel this CPU runs. Sanitizer builds get Rot13Bytes: their
// checks cannot know that a read within the NUL's page is safe.
Rot13Kernel BestKernel();

}  // namespace halfturn

#endif  // HALFTURN_ROT13_KERNELS_H
