// avx2.cpp - Rot13Avx2: the generic kernel on 32-byte AVX2 blocks, with
// 16-byte blocks for shorter texts. Compiled with -mavx2; callers check
// CpuHasAvx2 first.
#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"
#include "halfturn/x86/blocks256.h"

namespace halfturn {

void Rot13Avx2(char* result, const char* text) { Rot13<Blocks256>(result, text); }

}  // namespace halfturn
