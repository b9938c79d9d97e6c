// simd128.cpp - Rot13Simd128: the generic kernel on 16-byte WebAssembly
// SIMD128 blocks. A module cannot ask its engine which instructions it has,
// so the wasm32 build enables SIMD128 for the whole module (every current
// browser and Node run it) and this kernel always runs there.
//
// The build compiles it for wasm32 only; tools that parse every source file
// for the build machine find it empty elsewhere.
#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include <cstddef>

#include "halfturn/generic/rot13_blocks.h"
#include "halfturn/rot13_kernels.h"

namespace halfturn {
namespace {

struct Simd128 {
  typedef unsigned char Vec __attribute__((vector_size(16)));
  static constexpr std::size_t kWidth = 16;
  using Narrow = Words<8>;

  // One load instruction serves aligned and unaligned addresses alike. Linear
  // memory grows in 64 KiB pages, so a read within the NUL's 4 KiB page stays
  // inside the memory.
  static Vec Load(const char* p) { return LoadUnaligned(p); }
  static Vec LoadUnaligned(const char* p) { return (Vec)wasm_v128_load(p); }
  static void Store(char* p, Vec v) { wasm_v128_store(p, (v128_t)v); }
  // Bit k set when byte k is 0.
  static unsigned NulMask(Vec v) {
    return static_cast<unsigned>(wasm_i8x16_bitmask(wasm_i8x16_eq((v128_t)v, wasm_i8x16_splat(0))));
  }
  static std::size_t FirstNul(unsigned mask) {
    return static_cast<std::size_t>(__builtin_ctz(mask));
  }
  static Vec Min(Vec a, Vec b) { return (Vec)wasm_u8x16_min((v128_t)a, (v128_t)b); }
};

}  // namespace

void Rot13Simd128(char* result, const char* text) { Rot13<Simd128>(result, text); }

}  // namespace halfturn

#endif  // __wasm_simd128__
