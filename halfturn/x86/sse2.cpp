// sse2.cpp - Rot13Sse2: the generic kernel on 16-byte SSE2 blocks. Compiled
// with SSE2 enabled (the default on x86_64, -msse2 on i686).
#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"
#include "halfturn/x86/blocks128.h"

namespace halfturn {

void Rot13Sse2(char* result, const char* text) { Rot13<Blocks128>(result, text); }

}  // namespace halfturn
