// call.h - the one way this host calls a catalogue function: arguments to
// pointers, the call, the result as the function left it. The tool, the
// checks, the SQL extension, the Python module and any other host call
// through PreparedCall, or Call for a single call.
//
// With guard pages (the default) the result buffer ends at an inaccessible
// page and each argument lies read-only before one, so an add-in that writes
// past its result or into an argument faults at once. Mapping those pages
// costs a few system calls per call; CallOptions turns them off for callers
// that have measured the cost and trust the add-in.
#ifndef ADDIN_HOST_CALL_H
#define ADDIN_HOST_CALL_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "addin/addin.h"
#include "addin/host/catalogue.h"
#include "addin/host/invoke.h"

namespace addin::host {

// A NaN no arithmetic yields: a Number result that still holds it was not
// stored.
inline constexpr std::uint64_t kUnwrittenNumber = 0x7FF4DEADBEEF0001;

// One argument of a call: a null pointer, a Number, or an ISO 8859-1 Text.
using Argument = std::variant<std::monostate, double, std::string>;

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

// A function's call made ready once: its kinds checked and its entry
// point's pointer types resolved, so that each call only marshals its
// arguments. Cheap to copy. For a Text result, the buffer gets the longest
// Text argument's length plus one bytes, and never less than
// ADDIN_TEXT_RESULT_SIZE, for functions whose result does not come from an
// argument.
class PreparedCall {
 public:
  // entry is a function of these kinds, kinds[0] its result's. Throws
  // std::invalid_argument for an empty list or an unknown kind ("parameter 2
  // has unknown kind 7") and std::length_error beyond kMaxInvokeParams.
  PreparedCall(void* entry, std::span<const ParamKind> kinds);

  bool textResult() const { return textResult_; }
  std::size_t arity() const { return count_ - 1u; }  // arguments, the result not counted

  // One argument per parameter after the result, each of its parameter's kind
  // or null. Throws std::invalid_argument on a count or kind mismatch
  // ("takes 3 arguments, not 2", "argument 2 must be a Text").
  CallResult operator()(std::span<const Argument> args, const CallOptions& options = {}) const;

  // The same with arguments already in place: arguments[k] points at the
  // argument of parameter k + 1, a double for a Number and a NUL-terminated
  // text for a Text, or is null. The pointers carry no kind, so an argument
  // of another kind than its parameter's is the caller's fault; a count
  // mismatch throws as above. Without guard pages, a Number call costs one
  // indirect call more than calling entry directly.
  CallResult InPlace(std::span<const void* const> arguments, const CallOptions& options = {}) const;

  // InPlace for a Number result without guard pages, the path of column
  // calls, inline: the number the function stored, or nullopt if it stored
  // none. Throws std::logic_error for a function with a Text result, whose
  // buffer this path has not got, and std::invalid_argument on a count
  // mismatch.
  std::optional<double> Number(std::span<const void* const> arguments) const {
    if (textResult_ || arguments.size() != arity()) {
      Misused(arguments.size());
    }
    double result = std::bit_cast<double>(kUnwrittenNumber);
    invoker_(entry_, &result, arguments.data());
    if (std::bit_cast<std::uint64_t>(result) == kUnwrittenNumber) {
      return std::nullopt;
    }
    return result;
  }

 private:
  [[noreturn]] void Misused(std::size_t count) const;

  void* entry_;
  Invoker invoker_;
  std::array<ParamKind, kMaxInvokeParams> kinds_{};
  std::uint8_t count_;  // kinds, 1 to kMaxInvokeParams
  bool textResult_;
};

// PreparedCall(entry, kinds)(args, options), for a single call; a wrong
// argument count is reported before an unknown kind.
CallResult Call(void* entry, std::span<const ParamKind> kinds, std::span<const Argument> args,
                const CallOptions& options = {});

// Whether two calls stored the same: the same Number bit for bit (two that
// stored none are the same), or the same Text bytes with the same termination.
bool SameResult(const CallResult& a, const CallResult& b);

// What ResultProblem says of a Number result the function did not store.
inline constexpr char kStoresNoResult[] = "stores no result";

// What keeps a call's result from being usable: "stores no result", "leaves
// its text result without a terminating NUL in 256 bytes"; "" if nothing.
std::string ResultProblem(const CallResult& result);

}  // namespace addin::host

#endif  // ADDIN_HOST_CALL_H
