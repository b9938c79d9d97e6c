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

void CheckArguments(std::span<const ParamKind> kinds, std::span<const Argument> args) {
  if (kinds.size() > kMaxInvokeParams) {
    throw std::length_error("calls with more than " + std::to_string(kMaxInvokeParams - 1) +
                            " arguments are not supported");
  }
  if (kinds.empty() || args.size() + 1 != kinds.size()) {
    throw std::invalid_argument("takes " + std::to_string(kinds.empty() ? 0 : kinds.size() - 1) +
                                " arguments, not " + std::to_string(args.size()));
  }
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    const Argument& a = args[k - 1];
    const Kind* kind = FindKind(kinds[k]);
    if (kind == nullptr) {
      throw std::invalid_argument("parameter " + std::to_string(k) + " has unknown kind " +
                                  std::to_string(kinds[k]));
    }
    if (!std::holds_alternative<std::monostate>(a) &&
        std::holds_alternative<std::string>(a) != kind->text) {
      throw std::invalid_argument("argument " + std::to_string(k) + " must be a " + kind->name);
    }
  }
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
  CheckArguments(kinds, args);
  CallResult found;
  found.textResult = FindKind(kinds[0])->text;
  const std::size_t resultSize = found.textResult ? TextResultSize(args) : sizeof(double);

  // The result: a guarded buffer, or the local number or a heap text.
  double number = std::bit_cast<double>(kUnwrittenNumber);
  std::string text;
  std::optional<GuardedBuffer> guardedResult;
  char* result = reinterpret_cast<char*>(&number);  // NOLINT: bytes of the double
  if (options.guardResult) {
    result = guardedResult.emplace(resultSize).data();
    std::memcpy(result, &number, sizeof number);
  } else if (found.textResult) {
    text.resize(resultSize);
    result = text.data();
  }
  if (found.textResult) {
    std::memset(result, kUnwrittenText, resultSize);
  }

  // The arguments stay where they are, or are copied before guard pages.
  // const_cast only because the pointer list is untyped: Invoke passes them
  // as pointers to const.
  std::array<void*, kMaxInvokeParams> pointers{};
  std::vector<GuardedBuffer> copies;
  pointers[0] = result;
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    std::size_t size = 0;
    const void* bytes = Bytes(args[k - 1], size);
    if (bytes != nullptr && options.guardArguments) {
      copies.emplace_back(size);
      std::memcpy(copies.back().data(), bytes, size);
      copies.back().MakeReadOnly();
      bytes = copies.back().data();
    }
    pointers[k] = const_cast<void*>(bytes);  // NOLINT
  }
  if (options.beforeCall) {
    options.beforeCall(found.textResult ? resultSize : 0);
  }
  Invoke(entry, kinds, std::span<void* const>(pointers.data(), kinds.size()));

  if (found.textResult) {
    const std::size_t n = strnlen(result, resultSize);
    found.text = {std::string(result, n), n < resultSize};
    found.size = resultSize;
  } else {
    std::uint64_t bits = 0;
    std::memcpy(&bits, result, sizeof bits);
    found.stored = bits != kUnwrittenNumber;
    found.number = std::bit_cast<double>(bits);
  }
  return found;
}

bool SameResult(const CallResult& a, const CallResult& b) {
  return a.textResult == b.textResult && a.stored == b.stored &&
         std::bit_cast<std::uint64_t>(a.number) == std::bit_cast<std::uint64_t>(b.number) &&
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
