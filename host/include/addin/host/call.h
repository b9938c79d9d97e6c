// call.h - the one way this host calls a catalogue function: arguments to
// pointers, the call, the result as the function left it. The tool, the
// checks, the SQL extension and any other host call through Call.
//
// With guard pages (the default) the result buffer ends at an inaccessible
// page and each argument lies read-only before one, so an add-in that writes
// past its result or into an argument faults at once. Mapping those pages
// costs a few system calls per call; CallOptions turns them off for callers
// that have measured the cost and trust the add-in.
#ifndef ADDIN_HOST_CALL_H
#define ADDIN_HOST_CALL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "addin/addin.h"
#include "addin/host/catalogue.h"

namespace addin::host {

// One argument of a call: a null pointer, a Number, or an ISO 8859-1 Text.
using Argument = std::variant<std::monostate, double, std::string>;

// Bytes of the buffer a Text result gets: the longest Text argument's length
// plus one, and never less than ADDIN_TEXT_RESULT_SIZE, for functions whose
// result does not come from an argument.
std::size_t TextResultSize(std::span<const Argument> args);

struct CallOptions {
  bool guardResult = true;     // the result buffer ends at a guard page
  bool guardArguments = true;  // each argument is a read-only copy before a guard page
  // Called just before the function, with the bytes of its Text result buffer
  // (0 for a Number result): where a crash that follows happened.
  std::function<void(std::size_t resultBytes)> beforeCall;
};

// What one call left in its result.
struct CallResult {
  bool textResult = false;
  ObservedText text;     // a Text result, up to its NUL or its buffer's end
  std::size_t size = 0;  // bytes of the Text result's buffer
  bool stored = false;   // a Number result was written
  double number = 0;     // a Number result, bit for bit
};

// Calls entry, a function of these kinds (kinds[0] the result), with one
// argument per parameter after the result, each of its parameter's kind or
// null. Throws std::invalid_argument on a count or kind mismatch ("takes 3
// arguments, not 2", "argument 2 must be a Text") and std::length_error
// beyond kMaxInvokeParams parameters (invoke.h).
CallResult Call(void* entry, std::span<const ParamKind> kinds, std::span<const Argument> args,
                const CallOptions& options = {});

// Whether two calls stored the same: the same Number bit for bit (two that
// stored none are the same), or the same Text bytes with the same termination.
bool SameResult(const CallResult& a, const CallResult& b);

// What keeps a call's result from being usable: "stores no result", "leaves
// its text result without a terminating NUL in 256 bytes"; "" if nothing.
std::string ResultProblem(const CallResult& result);

}  // namespace addin::host

#endif  // ADDIN_HOST_CALL_H
