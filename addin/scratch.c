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
#include <stdbool.h>
#include <stdint.h>

#include "addin/addin.h"

#define SCRATCH_PAGE 65536u /* the unit of memory.grow */

static uintptr_t scratch_start; /* an address in linear memory; 0 until the first call */
static uintptr_t scratch_size;  /* bytes; a multiple of SCRATCH_PAGE */

/* Linear memory starts at address 0, so an offset into it is its address. */
static void* At(uintptr_t address) {
  return (void*)address; /* NOLINT(performance-no-int-to-ptr) */
}

ADDIN_EXPORT void* ADDIN_CALL AddinScratch(uint32_t bytes) {
  if (bytes <= scratch_size && scratch_start != 0) {
    return At(scratch_start);
  }
  const uintptr_t memoryEnd = __builtin_wasm_memory_size(0) * SCRATCH_PAGE;
  const bool extends = scratch_start != 0 && scratch_start + scratch_size == memoryEnd;
  const uintptr_t have = extends ? scratch_size : 0;
  const uintptr_t wanted = ((uintptr_t)bytes - have + SCRATCH_PAGE - 1) / SCRATCH_PAGE;
  const uintptr_t pages = wanted == 0 ? 1 : wanted;
  if (__builtin_wasm_memory_grow(0, pages) == (uintptr_t)-1) {
    return 0;
  }
  if (!extends) {
    scratch_start = memoryEnd;
  }
  scratch_size = have + pages * SCRATCH_PAGE;
  return At(scratch_start);
}
