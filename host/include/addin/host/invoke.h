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

// Calls entry with result as its first parameter and arguments[k] as
// parameter k + 1, through a function pointer of exactly the shape its kinds
// give.
using Invoker = void (*)(void* entry, void* result, const void* const* arguments);

// The invoker for kinds, the result's first: resolved once per function, so
// that a call costs one indirect call more than a direct one. Throws
// std::length_error beyond kMaxInvokeParams, and std::invalid_argument for
// an empty list ("a function needs its result's kind") or a kind other than
// Number and Text ("parameter 2 has unknown kind 7", 0 the result).
Invoker InvokerFor(std::span<const ParamKind> kinds);

// Reinterprets a resolved export as an entry-point shape of the protocol.
template <class Fn>
Fn EntryPoint(void* symbol) {
  return reinterpret_cast<Fn>(symbol);  // NOLINT: the host's one cast from data to code
}

}  // namespace addin::host

#endif  // ADDIN_HOST_INVOKE_H
