// invoke.h - calls a function entry point of any catalogue shape.
//
// Every parameter is a pointer: a Number parameter is double*, a Text
// parameter char*, the arguments after the result const. The call goes
// through a function pointer of exactly that type, built from the kinds.
#ifndef ADDIN_HOST_INVOKE_H
#define ADDIN_HOST_INVOKE_H

#include <cstddef>
#include <span>

#include "addin/addin.h"

namespace addin::host {

// Parameters, result included, that Invoke can pass.
inline constexpr std::size_t kMaxInvokeParams = ADDIN_MAX_CALL_PARAMS;

// Calls entry with pointers[k] as parameter k (pointers[0] the result slot)
// of kind kinds[k]. Throws std::invalid_argument if the spans differ in
// length, are empty or hold a kind other than Number and Text, and
// std::length_error beyond kMaxInvokeParams parameters.
void Invoke(void* entry, std::span<const ParamKind> kinds, std::span<void* const> pointers);

// Invoke for kinds already checked: as many as pointers, 1 to
// kMaxInvokeParams, each a known kind (kinds.h). Call's path.
void InvokeKnown(void* entry, std::span<const ParamKind> kinds, std::span<void* const> pointers);

// Reinterprets a resolved export as an entry-point shape of the protocol.
template <class Fn>
Fn EntryPoint(void* symbol) {
  return reinterpret_cast<Fn>(symbol);  // NOLINT: the host's one cast from data to code
}

}  // namespace addin::host

#endif  // ADDIN_HOST_INVOKE_H
