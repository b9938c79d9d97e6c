// loader.h - loads an add-in library the way a host spreadsheet does and
// hands out its catalogue and entry points.
//
// Library's constructor reads the catalogue with ReadCatalogue (catalogue.h)
// and refuses what a host cannot use: a missing catalogue entry point, an
// implausible count, a row of unknown kinds or an export that does not
// resolve each throw LoadError naming the library and what failed.
#ifndef HOST_LOADER_H
#define HOST_LOADER_H

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "addin/addin.h"
#include "host/catalogue.h"
#include "host/findings.h"
#include "host/invoke.h"
#include "host/shared_object.h"

namespace addinhost {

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

// One argument of a call: a null pointer, a Number, or an ISO 8859-1 Text.
using Argument = std::variant<std::monostate, double, std::string>;
// A call's result: a Number or an ISO 8859-1 Text.
using Result = std::variant<double, std::string>;

// Bytes of the buffer a Text result gets: the longest Text argument's length
// plus one, and never less than ADDIN_TEXT_RESULT_SIZE, for functions whose
// result does not come from an argument.
std::size_t TextResultSize(std::span<const Argument> args);

// Where a Text result goes: a buffer that ends at a guard page, so that an
// overrun faults at once (a mapping per call), or a plain buffer of the same
// size, for hosts that make many calls (a column of a million rows).
enum class TextResult { kGuarded, kUnguarded };

class Library {
 public:
  explicit Library(std::string path);

  const std::string& path() const { return path_; }
  const std::vector<Function>& functions() const { return functions_; }

  // By export name, or by display name ignoring case as spreadsheets do
  // (ISO 8859-1 letters included: "LÄNGE" finds "Länge"); null if none.
  const Function* find(std::string_view name) const;

  // GetParameterDescription for one index pair.
  ParameterText describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const;

  // Calls f with one argument per parameter after the result, each of its
  // parameter's kind or null. Throws std::invalid_argument on a count or
  // kind mismatch and CallError for a Text result without its NUL. A Number
  // result goes into a local double. Safe from several threads at once: it
  // changes nothing of the Library, and the protocol's entry points are.
  Result call(const Function& f, const std::vector<Argument>& args) const {
    return call(f, std::span<const Argument>(args));
  }
  Result call(const Function& f, std::span<const Argument> args,
              TextResult text = TextResult::kGuarded) const;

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

// Every function of a library with its descriptions, in catalogue order,
// as hosts show them. step, if given, hears of each call into the add-in.
std::vector<ListedFunction> Describe(const Library& library, const CatalogueStep& step = {});

// Whether two ISO 8859-1 names are equal ignoring letter case, as
// spreadsheets compare display names ("LÄNGE" and "Länge" are).
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The name of a kind as people read it: "Number", "Text", or its code.
std::string KindName(ParamKind kind);

// A row's kinds as people read them: "Number(Text, Number)".
std::string Signature(const std::vector<ParamKind>& kinds);

// The LoadError message for what a reading shows a host cannot use, or ""
// if the library is usable. path prefixes the message.
std::string UnusableCatalogue(const std::string& path, const CatalogueReading& reading);

}  // namespace addinhost

#endif  // HOST_LOADER_H
