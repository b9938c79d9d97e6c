// invoke.cpp - InvokerFor: one exact function-pointer type per sequence of
// kinds, chosen at run time from the 2 + 4 + ... + 2^kMaxInvokeParams built here.
#include "addin/host/invoke.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "addin/host/kinds.h"

namespace addin::host {

namespace {

template <class Result, class... Params, std::size_t... I>
void CallAs(void* entry, void* result, const void* const* arguments,
            std::index_sequence<I...> /*unused*/) {
  using Fn = void(ADDIN_CALL*)(Result, Params...);
  EntryPoint<Fn>(entry)(static_cast<Result>(result), static_cast<Params>(arguments[I])...);
}

template <class Result, class... Params>
void CallWith(void* entry, void* result, const void* const* arguments) {
  CallAs<Result, Params...>(entry, result, arguments, std::index_sequence_for<Params...>{});
}

// Params holds the types of the parameters before kinds[0]; remaining counts
// the kinds still to turn into types. Every kind is known.
template <class... Params>
Invoker Resolve(const ParamKind* kinds, std::size_t remaining) {
  if constexpr (sizeof...(Params) < kMaxInvokeParams) {
    if (remaining > 0) {
      const bool number = !FindKind(*kinds)->text;
      if constexpr (sizeof...(Params) == 0) {
        return number ? Resolve<double*>(kinds + 1, remaining - 1)
                      : Resolve<char*>(kinds + 1, remaining - 1);
      } else {
        return number ? Resolve<Params..., const double*>(kinds + 1, remaining - 1)
                      : Resolve<Params..., const char*>(kinds + 1, remaining - 1);
      }
    }
  }
  if constexpr (sizeof...(Params) > 0) {
    return &CallWith<Params...>;
  } else {
    return nullptr;  // not reached: kinds is not empty
  }
}

}  // namespace

Invoker InvokerFor(std::span<const ParamKind> kinds) {
  if (kinds.size() > kMaxInvokeParams) {
    throw std::length_error("calls with more than " + std::to_string(kMaxInvokeParams - 1) +
                            " arguments are not supported");
  }
  if (kinds.empty()) {
    throw std::invalid_argument("a function needs its result's kind");
  }
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    if (!IsKnownKind(kinds[k])) {
      throw std::invalid_argument("parameter " + std::to_string(k) + " has unknown kind " +
                                  std::to_string(kinds[k]));
    }
  }
  return Resolve<>(kinds.data(), kinds.size());
}

}  // namespace addin::host
