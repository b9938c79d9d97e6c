// rows.h - the functions of the registry's rows that do more than call a
// judge, and what they share. Private to the checks.
#ifndef ADDIN_CHECK_ROWS_H
#define ADDIN_CHECK_ROWS_H

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "addin/check/registry.h"
#include "addin/isolation/request.h"

namespace addin::check {

// A probe (probes.h) of the context's library, with the context's isolation
// and time limit, or this limit.
isolation::Outcome Probe(const CheckContext& context, const char* request,
                         const nlohmann::json& payload);
isolation::Outcome Probe(const CheckContext& context, const char* request,
                         const nlohmann::json& payload, std::chrono::milliseconds limit);

// Whether options keep the lines of this subject and check (select and selectLine).
bool Kept(const CheckOptions& options, const std::string& subject, std::string_view check);

// Whether the context's function can be called: its kinds pass their check
// and its export resolves.
bool Callable(const CheckContext& context);

// Calls with every argument null, every Number argument hostile, every Text
// argument hostile; and the note when the function takes more arguments
// than this host passes.
CheckLines NullArguments(const CheckContext& context);
CheckLines HostileNumbers(const CheckContext& context);
CheckLines HostileTexts(const CheckContext& context);
CheckLines TooManyArguments(const CheckContext& context);

// The sampled checks of one function and repeat.
CheckLines Fuzzing(const CheckContext& context);
CheckLines Determinism(const CheckContext& context);
CheckLines ThreadSafety(const CheckContext& context);

}  // namespace addin::check

#endif  // ADDIN_CHECK_ROWS_H
