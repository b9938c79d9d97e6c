/*
 * scratch.c - AddinScratch, the area where a host outside a WebAssembly
 * add-in places the pointers of a call (see addin.h, version 2). Linked into
 * every wasm32 add-in by addin_add_library, which compiles it as C++ (it is
 * C and C++ alike); the only export it adds.
 *
 * The area is memory the module grows for it alone, so it never meets the
 * add-in's own data or a heap that grows the memory too: when something else
 * has grown the memory since, a larger area starts afresh at the end.
 */
#include <stdint.h>

#include "addin/addin.h"

#define SCRATCH_PAGE 65536u /* the unit of memory.grow */

static uintptr_t scratch_start; /* 0 until the first call */
static uintptr_t scratch_size;  /* bytes; a multiple of SCRATCH_PAGE */

ADDIN_EXPORT void* ADDIN_CALL AddinScratch(uint32_t bytes) {
  if (bytes <= scratch_size && scratch_start != 0) {
    return (void*)scratch_start;
  }
  const uintptr_t memoryEnd = __builtin_wasm_memory_size(0) * SCRATCH_PAGE;
  const int extends = scratch_start != 0 && scratch_start + scratch_size == memoryEnd;
  const uintptr_t have = extends ? scratch_size : 0;
  const uintptr_t pages = ((uintptr_t)bytes - have + SCRATCH_PAGE - 1) / SCRATCH_PAGE;
  if (__builtin_wasm_memory_grow(0, pages == 0 ? 1 : pages) == (uintptr_t)-1) {
    return 0;
  }
  if (!extends) {
    scratch_start = memoryEnd;
  }
  scratch_size = have + (pages == 0 ? 1 : pages) * SCRATCH_PAGE;
  return (void*)scratch_start;
}
