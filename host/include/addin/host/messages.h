// messages.h - what every host says about a call's arguments, in UTF-8, so
// that the tool, the SQL and the Python hosts word the same fault alike.
#ifndef ADDIN_HOST_MESSAGES_H
#define ADDIN_HOST_MESSAGES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "addin/host/describe.h"

namespace addin::host {

// The display name with the argument names: "Monate(Datum 1; Datum 2; Art)".
std::string Signature(const FunctionDescription& f);

// "Monate takes 3 arguments, not 2: Monate(Datum 1; Datum 2; Art)".
std::string ArgumentCountError(const FunctionDescription& f, std::size_t given);

// Argument k, counted from 0: "argument 1 of Monate (Datum 1)".
std::string ArgumentName(const FunctionDescription& f, std::size_t k);

// No function of that name (UTF-8) in the library at path, which has
// functions of these display names (ISO 8859-1): "no function "Tage" in
// PATH; there are: Wochen, Monate, ...".
std::string NoSuchFunction(const std::string& path, std::string_view name,
                           const std::vector<std::string>& displayNames);

// A text as a message shows it, with what is wrong with it: quoted, cut at
// 80 bytes, invalid UTF-8 escaped, and a hint if it looks like ISO 8859-1.
std::string BadText(std::string_view text, const std::string& error);

}  // namespace addin::host

#endif  // ADDIN_HOST_MESSAGES_H
