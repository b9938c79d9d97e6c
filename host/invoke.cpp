// invoke.cpp - Invoke: one exact function-pointer type per sequence of kinds,
// chosen at run time from the 2 + 4 + ... + 2^kMaxInvokeParams built here.
#include "addin/host/invoke.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "addin/host/kinds.h"

namespace addin::host {

namespace {

template <class... Params, std::size_t... I>
void CallAs(void* entry, void* const* pointers, std::index_sequence<I...> /*unused*/) {
  using Fn = void(ADDIN_CALL*)(Params...);
  EntryPoint<Fn>(entry)(static_cast<Params>(pointers[I])...);
}

// Params holds the types of the parameters before kinds[0]; remaining counts
// the kinds still to turn into types.
template <class... Params>
void Dispatch(void* entry, const ParamKind* kinds, std::size_t remaining, void* const* pointers) {
  if constexpr (sizeof...(Params) < kMaxInvokeParams) {
    if (remaining > 0) {
      const bool number = !FindKind(*kinds)->text;
      if constexpr (sizeof...(Params) == 0) {
        if (number) {
          return Dispatch<double*>(entry, kinds + 1, remaining - 1, pointers);
        }
        return Dispatch<char*>(entry, kinds + 1, remaining - 1, pointers);
      } else {
        if (number) {
          return Dispatch<Params..., const double*>(entry, kinds + 1, remaining - 1, pointers);
        }
        return Dispatch<Params..., const char*>(entry, kinds + 1, remaining - 1, pointers);
      }
    }
  }
  if constexpr (sizeof...(Params) > 0) {
    CallAs<Params...>(entry, pointers, std::index_sequence_for<Params...>{});
  }
}

}  // namespace

void Invoke(void* entry, std::span<const ParamKind> kinds, std::span<void* const> pointers) {
  if (kinds.empty() || kinds.size() != pointers.size()) {
    throw std::invalid_argument("Invoke: one kind per pointer, the result first");
  }
  if (kinds.size() > kMaxInvokeParams) {
    throw std::length_error("calls with more than " + std::to_string(kMaxInvokeParams - 1) +
                            " arguments are not supported");
  }
  for (const ParamKind k : kinds) {
    if (!IsKnownKind(k)) {
      throw std::invalid_argument("Invoke: unknown parameter kind " + std::to_string(k));
    }
  }
  InvokeKnown(entry, kinds, pointers);
}

void InvokeKnown(void* entry, std::span<const ParamKind> kinds, std::span<void* const> pointers) {
  Dispatch<>(entry, kinds.data(), kinds.size(), pointers.data());
}

}  // namespace addin::host
