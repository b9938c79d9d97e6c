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

[[noreturn]] void WrongCount(std::size_t params, std::size_t args) {
  throw std::invalid_argument("takes " + std::to_string(params) + " arguments, not " +
                              std::to_string(args));
}

// For an argument of the other known kind than its parameter's.
[[noreturn]] void WrongKind(std::size_t k, ParamKind code) {
  throw std::invalid_argument("argument " + std::to_string(k) + " must be a " +
                              FindKind(code)->name);
}

// Bytes of a Text result's buffer: see PreparedCall.
std::size_t TextResultSize(std::span<const ParamKind> kinds,
                           std::span<const void* const> arguments) {
  std::size_t size = ADDIN_TEXT_RESULT_SIZE;
  for (std::size_t k = 1; k < kinds.size(); ++k) {
    if (arguments[k - 1] != nullptr && FindKind(kinds[k])->text) {
      size = std::max(size, std::strlen(static_cast<const char*>(arguments[k - 1])) + 1);
    }
  }
  return size;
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

PreparedCall::PreparedCall(void* entry, std::span<const ParamKind> kinds)
    : entry_(entry),
      invoker_(InvokerFor(kinds)),
      count_(static_cast<std::uint8_t>(kinds.size())),
      textResult_(FindKind(kinds[0])->text) {
  std::copy(kinds.begin(), kinds.end(), kinds_.begin());
}

CallResult PreparedCall::operator()(std::span<const Argument> args,
                                    const CallOptions& options) const {
  if (args.size() != arity()) {
    WrongCount(arity(), args.size());
  }
  std::array<const void*, kMaxInvokeParams - 1> pointers{};
  for (std::size_t k = 0; k < args.size(); ++k) {
    const Argument& a = args[k];
    if (a.index() != 0 && std::holds_alternative<std::string>(a) != FindKind(kinds_[k + 1])->text) {
      WrongKind(k + 1, kinds_[k + 1]);
    }
    if (const auto* number = std::get_if<double>(&a)) {
      pointers[k] = number;
    } else if (const auto* text = std::get_if<std::string>(&a)) {
      pointers[k] = text->c_str();
    }
  }
  return InPlace(std::span<const void* const>(pointers.data(), args.size()), options);
}

void PreparedCall::Misused(std::size_t count) const {
  if (count != arity()) {
    WrongCount(arity(), count);
  }
  throw std::logic_error("PreparedCall::Number called for a function with a Text result");
}

CallResult PreparedCall::InPlace(std::span<const void* const> arguments,
                                 const CallOptions& options) const {
  if (arguments.size() != arity()) {
    WrongCount(arity(), arguments.size());
  }
  CallResult found;
  found.textResult = textResult_;
  if (!textResult_ && !options.guardResult && !options.guardArguments) {
    if (options.beforeCall) {
      options.beforeCall(0);
    }
    const std::optional<double> number = Number(arguments);
    found.stored = number.has_value();
    found.number = number.value_or(std::bit_cast<double>(kUnwrittenNumber));
    return found;
  }

  // Arguments as they are, or read-only copies before guard pages.
  std::array<const void*, kMaxInvokeParams - 1> copied{};
  std::vector<GuardedBuffer> copies;
  if (options.guardArguments) {
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      if (arguments[k] == nullptr) {
        continue;
      }
      const std::size_t size = FindKind(kinds_[k + 1])->text
                                   ? std::strlen(static_cast<const char*>(arguments[k])) + 1
                                   : sizeof(double);
      copies.emplace_back(size);
      std::memcpy(copies.back().data(), arguments[k], size);
      copies.back().MakeReadOnly();
      copied[k] = copies.back().data();
    }
    arguments = std::span<const void* const>(copied.data(), arguments.size());
  }

  // The result: a guarded buffer, or a heap one, prefilled with the marker of
  // an unwritten result.
  const std::size_t resultSize =
      textResult_ ? TextResultSize(std::span(kinds_.data(), count_), arguments) : sizeof(double);
  std::string heap;
  std::optional<GuardedBuffer> guarded;
  char* result = options.guardResult ? guarded.emplace(resultSize).data()
                                     : (heap.resize(resultSize), heap.data());
  if (textResult_) {
    std::memset(result, kUnwrittenText, resultSize);
  } else {
    std::memcpy(result, &kUnwrittenNumber, sizeof kUnwrittenNumber);
  }
  if (options.beforeCall) {
    options.beforeCall(textResult_ ? resultSize : 0);
  }
  invoker_(entry_, result, arguments.data());
  Read(result, resultSize, found);
  return found;
}

CallResult Call(void* entry, std::span<const ParamKind> kinds, std::span<const Argument> args,
                const CallOptions& options) {
  // The count first, as before a call was prepared: of a wrong count and an
  // unknown kind, the count is what a caller got to see.
  if (!kinds.empty() && kinds.size() <= kMaxInvokeParams && args.size() + 1 != kinds.size()) {
    WrongCount(kinds.size() - 1, args.size());
  }
  return PreparedCall(entry, kinds)(args, options);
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
    return kStoresNoResult;
  }
  if (result.textResult && !result.text.terminated) {
    return "leaves its text result without a terminating NUL in " + std::to_string(result.size) +
           " bytes";
  }
  return "";
}

}  // namespace addin::host
