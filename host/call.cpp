// call.cpp - Call: arguments to pointers, with or without guard pages.
#include "addin/host/call.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "addin/host/guarded_buffer.h"
#include "addin/host/invoke.h"
#include "addin/host/kinds.h"

namespace addin::host {

namespace {

// A NaN no arithmetic yields: a Number result that still holds it was not stored.
constexpr std::uint64_t kUnwrittenNumber = 0x7FF4DEADBEEF0001;

void CheckCount(std::span<const ParamKind> kinds, std::span<const Argument> args) {
  if (kinds.size() > kMaxInvokeParams) {
    throw std::length_error("calls with more than " + std::to_string(kMaxInvokeParams - 1) +
                            " arguments are not supported");
  }
  if (kinds.empty() || args.size() + 1 != kinds.size()) {
    throw std::invalid_argument("takes " + std::to_string(kinds.empty() ? 0 : kinds.size() - 1) +
                                " arguments, not " + std::to_string(args.size()));
  }
}

[[noreturn]] void WrongKind(std::size_t k, ParamKind code) {
  const Kind* kind = FindKind(code);
  if (kind == nullptr) {
    throw std::invalid_argument("parameter " + std::to_string(k) + " has unknown kind " +
                                std::to_string(code));
  }
  throw std::invalid_argument("argument " + std::to_string(k) + " must be a " + kind->name);
}

// The argument's bytes: a double or a NUL-terminated text; null for null.
const void* Bytes(const Argument& a, std::size_t& size) {
  if (const auto* number = std::get_if<double>(&a)) {
    size = sizeof(double);
    return number;
  }
  if (const auto* text = std::get_if<std::string>(&a)) {
    size = text->size() + 1;
    return text->c_str();
  }
  size = 0;
  return nullptr;
}

// Points pointers[1..] at the arguments, which stay where they are, or are
// copied before guard pages. const_cast only because the pointer list is
// untyped: Invoke passes them as pointers to const.
// Throws as Call does for an unknown kind or an argument of another kind.
void PointArguments(std::span<const ParamKind> kinds, std::span<const Argument> args, bool guard,
                    std::vector<GuardedBuffer>& copies,
                    std::array<void*, kMaxInvokeParams>& pointers) {
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    const Kind* kind = FindKind(kinds[k]);
    const Argument& a = args[k - 1];
    if (kind == nullptr ||
        (a.index() != 0 && std::holds_alternative<std::string>(a) != kind->text)) {
      WrongKind(k, kinds[k]);
    }
    std::size_t size = 0;
    const void* bytes = Bytes(a, size);
    if (bytes != nullptr && guard) {
      copies.emplace_back(size);
      std::memcpy(copies.back().data(), bytes, size);
      copies.back().MakeReadOnly();
      bytes = copies.back().data();
    }
    pointers[k] = const_cast<void*>(bytes);  // NOLINT
  }
}

// What the function left in its result, of size bytes.
void Read(const char* result, std::size_t size, CallResult& found) {
  if (found.textResult) {
    const std::size_t n = strnlen(result, size);
    found.text = {std::string(result, n), n < size};
    found.size = size;
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, result, sizeof bits);
    found.stored = bits != kUnwrittenNumber;
    found.number = std::bit_cast<double>(bits);
  }
}

}  // namespace

std::size_t TextResultSize(std::span<const Argument> args) {
  std::size_t size = ADDIN_TEXT_RESULT_SIZE;
  for (const Argument& a : args) {
    if (const auto* text = std::get_if<std::string>(&a)) {
      size = std::max(size, text->size() + 1);
    }
  }
  return size;
}

CallResult Call(void* entry, std::span<const ParamKind> kinds, std::span<const Argument> args,
                const CallOptions& options) {
  CheckCount(kinds, args);
  const Kind* resultKind = FindKind(kinds[0]);
  if (resultKind == nullptr) {
    WrongKind(0, kinds[0]);
  }
  CallResult found;
  found.textResult = resultKind->text;
  std::array<void*, kMaxInvokeParams> pointers{};
  std::vector<GuardedBuffer> copies;
  PointArguments(kinds, args, options.guardArguments, copies, pointers);
  const std::span<void* const> all(pointers.data(), kinds.size());
  double number = std::bit_cast<double>(kUnwrittenNumber);
  if (!found.textResult && !options.guardResult) {
    // The SQL extension's path, a million calls a query: no page mapped.
    pointers[0] = &number;
    if (options.beforeCall) {
      options.beforeCall(0);
    }
    InvokeKnown(entry, kinds, all);
    Read(reinterpret_cast<const char*>(&number), sizeof number, found);  // NOLINT: its bytes
    return found;
  }

  // The result: a guarded buffer, or a heap text.
  const std::size_t resultSize = found.textResult ? TextResultSize(args) : sizeof(double);
  std::string text;
  std::optional<GuardedBuffer> guardedResult;
  char* result = options.guardResult ? guardedResult.emplace(resultSize).data()
                                     : (text.resize(resultSize), text.data());
  if (found.textResult) {
    std::memset(result, kUnwrittenText, resultSize);
  } else {
    std::memcpy(result, &number, sizeof number);
  }
  pointers[0] = result;
  if (options.beforeCall) {
    options.beforeCall(found.textResult ? resultSize : 0);
  }
  InvokeKnown(entry, kinds, all);
  Read(result, resultSize, found);
  return found;
}

bool SameResult(const CallResult& a, const CallResult& b) {
  // An unstored Number has no bits to compare: its slot's marker is a
  // signalling NaN, which an x87 copy (i686) may quieten on the way.
  return a.textResult == b.textResult && a.stored == b.stored &&
         (!a.stored ||
          std::bit_cast<std::uint64_t>(a.number) == std::bit_cast<std::uint64_t>(b.number)) &&
         a.text.text == b.text.text && a.text.terminated == b.text.terminated;
}

std::string ResultProblem(const CallResult& result) {
  if (!result.textResult && !result.stored) {
    return "stores no result";
  }
  if (result.textResult && !result.text.terminated) {
    return "leaves its text result without a terminating NUL in " + std::to_string(result.size) +
           " bytes";
  }
  return "";
}

}  // namespace addin::host
