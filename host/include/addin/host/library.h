// library.h - loads an add-in library the way a host spreadsheet does and
// hands out its catalogue and entry points.
//
// Library's constructor reads the catalogue with ReadCatalogue (catalogue.h)
// and refuses what a host cannot use: a missing catalogue entry point, an
// implausible count, a row of unknown kinds or an export that does not
// resolve each throw LoadError naming the library and what failed.
#ifndef ADDIN_HOST_LIBRARY_H
#define ADDIN_HOST_LIBRARY_H

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "addin/addin.h"
#include "addin/host/call.h"
#include "addin/host/catalogue.h"
#include "addin/host/invoke.h"
#include "addin/host/shared_object.h"

namespace addin::host {

// An add-in broke the protocol during a function call.
class CallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Function {
  std::string exportName;
  std::string displayName;       // ISO 8859-1, as the add-in wrote it
  std::vector<ParamKind> kinds;  // kinds[0] is the result
  void* entry = nullptr;         // the resolved export
};

struct ParameterText {
  std::string name;         // ISO 8859-1
  std::string description;  // ISO 8859-1
};

// A call's result: a Number or an ISO 8859-1 Text.
using Result = std::variant<double, std::string>;

class Library {
 public:
  explicit Library(std::string path);

  const std::string& path() const { return path_; }
  const std::vector<Function>& functions() const { return functions_; }

  // By export name, or by display name ignoring case (FindFunction); null if none.
  const Function* find(std::string_view name) const;

  // GetParameterDescription for one index pair.
  ParameterText describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const;

  // Call (call.h) with guard pages, its result as a value. Throws as Call
  // does, and CallError for a result the function did not store or a Text
  // result without its NUL.
  Result call(const Function& f, const std::vector<Argument>& args) const;

  // Any export by name; null if absent.
  void* symbol(const char* name) const { return object_.symbol(name); }

  // The resolved catalogue entry points.
  AddinGetFunctionCount getFunctionCount() const { return getFunctionCount_; }
  AddinGetFunctionData getFunctionData() const { return getFunctionData_; }
  AddinGetParameterDescription getParameterDescription() const { return getParameterDescription_; }

 private:
  std::string path_;
  SharedObject object_;
  AddinGetFunctionCount getFunctionCount_ = nullptr;
  AddinGetFunctionData getFunctionData_ = nullptr;
  AddinGetParameterDescription getParameterDescription_ = nullptr;
  std::vector<Function> functions_;
};

// Whether two ISO 8859-1 names are equal ignoring letter case, as
// spreadsheets compare display names ("LÄNGE" and "Länge" are).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The function a name means: the one of that export name, else the first of
// that display name ignoring case; its index, or -1. F is any row with
// exportName and displayName (Function, FunctionDescription).
template <class F>
int FindFunction(const std::vector<F>& functions, std::string_view latin1Name) {
  const auto at = [&](auto matches) {
    const auto it = std::find_if(functions.begin(), functions.end(), matches);
    return it == functions.end() ? -1 : static_cast<int>(it - functions.begin());
  };
  const int byExport = at([&](const F& f) { return f.exportName == latin1Name; });
  return byExport >= 0
             ? byExport
             : at([&](const F& f) { return EqualsIgnoringCase(f.displayName, latin1Name); });
}

// The LoadError message for what a reading shows a host cannot use, or ""
// if the library is usable. path prefixes the message.
std::string UnusableCatalogue(const std::string& path, const CatalogueReading& reading);

}  // namespace addin::host

#endif  // ADDIN_HOST_LIBRARY_H
