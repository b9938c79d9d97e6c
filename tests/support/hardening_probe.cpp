// hardening_probe.cpp - a module built with the add-ins' hardening whose code
// the compiler must protect: a local array that a copy of run-time length
// fills. The add-ins themselves may have no such code, so this probe shows
// that the stack protector and fortified calls really reach the compiler.
#include <cstring>

#include "addin/addin.h"

extern "C" ADDIN_EXPORT void ADDIN_CALL HardeningProbe(char* resultSlot, const char* text) {
  char local[64];
  std::strcpy(local, text);  // NOLINT: the fortified copy is what this probe is for
  std::memcpy(resultSlot, local, std::strlen(local) + 1);
}
