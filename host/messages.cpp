// messages.cpp - the wording of argument faults, shared by every host.
#include "addin/host/messages.h"

#include "addin/host/arguments.h"

namespace addin::host {

// Joins the display name and each parameter name, converted from Latin-1 to UTF-8, with "; "
// between the names. For example, "Fix" with parameters "x" and "n" gives "Fix(x; n)", and with no
// parameters it gives "Fix()".
std::string Signature(const FunctionDescription& f) {
  std::string s = Latin1ToUtf8(f.displayName) + "(";
  for (std::size_t k = 0; k < f.parameters.size(); ++k) {
    s += (k > 0 ? "; " : "") + Latin1ToUtf8(f.parameters[k].name);
  }
  return s + ")";
}

std::string ArgumentCountError(const FunctionDescription& f, std::size_t given) {
  // Every kind but the first is counted as an argument. For example, three kinds and one given
  // argument read "Fix takes 2 arguments, not 1: Fix(x; n)".
  const std::size_t wanted = f.kinds.size() - 1;
  return Latin1ToUtf8(f.displayName) + " takes " + std::to_string(wanted) +
         (wanted == 1 ? " argument" : " arguments") + ", not " + std::to_string(given) + ": " +
         Signature(f);
}

// k counts from zero but is shown from one, so k = 0 gives "argument 1 of Fix (x)". parameters
// must hold index k.
std::string ArgumentName(const FunctionDescription& f, std::size_t k) {
  return "argument " + std::to_string(k + 1) + " of " + Latin1ToUtf8(f.displayName) + " (" +
         Latin1ToUtf8(f.parameters[k].name) + ")";
}

// The requested name is escaped rather than converted, while the listed names go from Latin-1 to
// UTF-8 and are joined with ", ". An empty list reads "; it lists none".
std::string NoSuchFunction(const std::string& path, std::string_view name,
                           const std::vector<std::string>& displayNames) {
  std::string names;
  for (const std::string& g : displayNames) {
    names += (names.empty() ? "" : ", ") + Latin1ToUtf8(g);
  }
  return "no function \"" + EscapeInvalidUtf8(name) + "\" in " + path +
         (names.empty() ? "; it lists none" : "; there are: " + names);
}

std::string BadText(std::string_view text, const std::string& error) {
  std::string shown = "\"";
  // Only the first 80 bytes are shown, then "...", so a 100-byte text shows 80 bytes. The hint is
  // added only when LooksLikeLatin1 judges the whole text, not just the part shown.
  shown += EscapeInvalidUtf8(text.size() > 80 ? std::string(text.substr(0, 80)) + "..." : text);
  shown += "\" ";
  shown += error;
  if (LooksLikeLatin1(text)) {
    shown += "; it looks like ISO 8859-1, give it in UTF-8";
  }
  return shown;
}

}  // namespace addin::host
