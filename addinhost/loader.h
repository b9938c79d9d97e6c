// loader.h - loads an add-in library the way a host spreadsheet does and
// hands out its catalogue and entry points.
//
// Library's constructor follows the protocol's calling order: open the file,
// resolve the three catalogue entry points, call GetFunctionCount, then
// GetFunctionData for every index and resolve every export name. Any failure
// throws LoadError naming the library and the phase that failed.
#ifndef ADDINHOST_LOADER_H
#define ADDINHOST_LOADER_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "addin/addin.h"

namespace addinhost {

// Every catalogue text buffer the host hands out holds this many bytes.
inline constexpr std::size_t kCatalogueBufferSize = 256;

class LoadError : public std::runtime_error {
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

class Library {
 public:
  explicit Library(std::string path);
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& path() const { return path_; }
  const std::vector<Function>& functions() const { return functions_; }

  // By export name, or by display name ignoring ASCII case; null if none.
  const Function* find(std::string_view name) const;

  // GetParameterDescription for one index pair.
  ParameterText describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const;

  // Any export by name; null if absent.
  void* symbol(const char* name) const;

  // The resolved catalogue entry points.
  AddinGetFunctionCount getFunctionCount() const { return getFunctionCount_; }
  AddinGetFunctionData getFunctionData() const { return getFunctionData_; }
  AddinGetParameterDescription getParameterDescription() const { return getParameterDescription_; }

 private:
  void close() noexcept;

  std::string path_;
  void* handle_ = nullptr;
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

}  // namespace addinhost

#endif  // ADDINHOST_LOADER_H
