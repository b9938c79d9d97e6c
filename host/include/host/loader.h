// loader.h - loads an add-in library the way a host spreadsheet does and
// hands out its catalogue and entry points.
//
// Library's constructor follows the protocol's calling order: open the file,
// resolve the three catalogue entry points, call GetFunctionCount, then
// GetFunctionData for every index and resolve every export name. Any failure
// throws LoadError naming the library and the phase that failed.
//
// Every catalogue call gets buffers of kCatalogueBufferSize bytes that end at
// a guard page, so an add-in that overruns one faults at once.
#ifndef ADDINHOST_LOADER_H
#define ADDINHOST_LOADER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "addin/addin.h"

namespace addinhost {

// Every catalogue text buffer the host hands out holds this many bytes.
inline constexpr std::size_t kCatalogueBufferSize = 256;
// Largest function count a catalogue may claim before it counts as implausible.
inline constexpr std::uint16_t kMaxFunctions = 4096;
// Largest paramCount (result included) before it counts as implausible; the
// kinds buffer holds this many bytes.
inline constexpr std::uint16_t kMaxParams = 256;

class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
// plus one, and never less than kCatalogueBufferSize, for functions whose
// result does not come from an argument.
std::size_t TextResultSize(const std::vector<Argument>& args);

// An open shared library (dlopen / LoadLibrary), closed on destruction.
class SharedObject {
 public:
  // Throws LoadError "PATH: cannot load: <the platform loader's message>".
  explicit SharedObject(const std::string& path);
  ~SharedObject();
  SharedObject(SharedObject&& other) noexcept;
  SharedObject& operator=(SharedObject&& other) noexcept;
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // Any export by name; null if absent.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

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
  // kind mismatch and CallError for a Text result without its NUL.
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

// Reinterprets a resolved export as an entry-point shape of the protocol.
template <class Fn>
Fn EntryPoint(void* symbol) {
  return reinterpret_cast<Fn>(symbol);  // NOLINT: the loader's one cast from data to code
}

// The name of a kind as people read it: "Number", "Text", or its code.
std::string KindName(ParamKind kind);

}  // namespace addinhost

#endif  // ADDINHOST_LOADER_H
