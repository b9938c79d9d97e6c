// rot13.cpp - the text function, exported as Rot13.
//
// Rot13(resultSlot, text) writes text with every ASCII letter moved 13 places
// round the alphabet and every other byte, the ISO 8859-1 letters among them,
// as it was; rotating twice gives the text back. A null resultSlot writes
// nothing; a null text gives "". Otherwise exactly strlen(text) + 1 bytes are
// written, and result and text may overlap in any way: the result is the
// rotation of the text as it was before the call, as memmove gives a copy.
#include <atomic>
#include <type_traits>

#include "addin/addin.h"
#include "halfturn/rot13_kernels.h"

namespace {

void ChooseKernel(char* result, const char* text);

// Starts as the chooser, which replaces itself with the kernel for this CPU
// and process on first use; threads that race there store the same pointer.
constinit std::atomic<halfturn::Rot13Function> gKernel{ChooseKernel};

void ChooseKernel(char* result, const char* text) {
  const halfturn::Rot13Function kernel = halfturn::ChooseRot13();
  gKernel.store(kernel, std::memory_order_relaxed);
  kernel(result, text);
}

}  // namespace

extern "C" ADDIN_EXPORT void ADDIN_CALL Rot13(char* resultSlot, const char* text) {
  if (resultSlot == nullptr) {
    return;
  }
  if (text == nullptr) {
    resultSlot[0] = '\0';
    return;
  }
  gKernel.load(std::memory_order_relaxed)(resultSlot, text);
}

static_assert(std::is_same_v<decltype(&Rot13), AddinTextFunction1>);
