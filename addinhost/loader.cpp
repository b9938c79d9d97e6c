// loader.cpp - Library: open, resolve, count, list, describe.
#include "addinhost/loader.h"

#include <array>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace addinhost {

namespace {

// Largest function count a catalogue may claim before we call it implausible.
constexpr std::uint16_t kMaxFunctions = 4096;
// paramCount includes the result; more than this is implausible.
constexpr std::uint16_t kMaxParams = 256;

#ifdef _WIN32
std::string LastSystemError() {
  const DWORD code = GetLastError();
  char text[512] = {};
  // Must run directly after the failing call, before another API call replaces GetLastError. The
  // message is trimmed of trailing CR, LF and spaces, and falls back to "error N" alone when the
  // system has no text.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
    s.pop_back();
  }
  const std::string number = "error " + std::to_string(code);
  return s.empty() ? number : s + " (" + number + ")";
}
void* OpenLibrary(const std::string& path, std::string& error) {
  // LoadLibrary runs its search (program folder, system folders, PATH) for
  // any relative path; as with dlopen below, a relative path is taken from
  // the current folder, so it goes in absolute.
  std::string full(MAX_PATH, '\0');
  DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // When the buffer is too small, GetFullPathNameA returns the size it needs, NUL included;
  // otherwise it returns the length without the NUL. So n >= size means a retry with n characters.
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  // A second result that still does not fit is treated like a failure.
  if (n == 0 || n >= full.size()) {
    error = LastSystemError();
    return nullptr;
  }
  full.resize(n);
  // A file that is not a loadable DLL gets an error code, not a dialog box.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  // LOAD_WITH_ALTERED_SEARCH_PATH makes the DLL's own folder the start of the search for its
  // dependencies.
  HMODULE h = LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (h == nullptr) {
    // The error is taken before the error mode is restored, so GetLastError still holds the load
    // failure.
    error = LastSystemError();
  }
  SetThreadErrorMode(previousMode, nullptr);
  return reinterpret_cast<void*>(h);
}
void* FindSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* OpenLibrary(const std::string& path, std::string& error) {
  // dlopen searches the library path for a bare name; a path with a slash is
  // taken as given, which is what a user naming a file expects.
  const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
  // later call; RTLD_LOCAL keeps the add-in's symbols apart from those of other libraries.
  void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* e = dlerror();
    error = e != nullptr ? e : "unknown error";
  }
  return h;
}
void* FindSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void CloseLibrary(void* handle) { dlclose(handle); }
#endif

// A text the add-in wrote into a host buffer, up to its NUL or the buffer's end.
std::string TextOf(const std::array<char, kCatalogueBufferSize>& buffer) {
  // strnlen stops at the buffer's end, so a buffer filled without a NUL gives a text of
  // kCatalogueBufferSize bytes.
  return {buffer.data(), strnlen(buffer.data(), buffer.size())};
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded; other bytes, including those above 0x7F, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

Library::Library(std::string path) : path_(std::move(path)) {
  std::string error;
  handle_ = OpenLibrary(path_, error);
  if (handle_ == nullptr) {
    throw LoadError(path_ + ": cannot load: " + error);
  }
  // A constructor that throws runs no destructor, so every failure after the open closes the
  // handle here before rethrowing.
  try {
    auto resolve = [this](const char* name) {
      void* s = FindSymbol(handle_, name);
      if (s == nullptr) {
        throw LoadError(path_ + ": not an add-in: catalogue entry point " + name + " is missing");
      }
      return s;
    };
    // All three catalogue entry points are resolved before any of them is called; if one is
    // missing, the file is not an add-in.
    getFunctionCount_ = EntryPoint<AddinGetFunctionCount>(resolve("GetFunctionCount"));
    getFunctionData_ = EntryPoint<AddinGetFunctionData>(resolve("GetFunctionData"));
    getParameterDescription_ =
        EntryPoint<AddinGetParameterDescription>(resolve("GetParameterDescription"));

    std::uint16_t count = 0;
    getFunctionCount_(&count);
    if (count > kMaxFunctions) {
      throw LoadError(path_ + ": implausible function count " + std::to_string(count) +
                      " (at most " + std::to_string(kMaxFunctions) + " expected)");
    }
    for (std::uint16_t index = 0; index < count; ++index) {
      std::array<char, kCatalogueBufferSize> exportName{};
      std::array<char, kCatalogueBufferSize> displayName{};
      std::array<ParamKind, kMaxParams> kinds{};
      std::uint16_t paramCount = 0;
      getFunctionData_(&index, exportName.data(), &paramCount, kinds.data(), displayName.data());
      const std::string where = path_ + ": function " + std::to_string(index);
      // paramCount includes the result, so 1 means a function without parameters. One bad function
      // rejects the whole library.
      if (paramCount == 0 || paramCount > kMaxParams) {
        throw LoadError(where + ": implausible parameter count " + std::to_string(paramCount) +
                        " (1 to " + std::to_string(kMaxParams) + " expected)");
      }
      Function f;
      f.exportName = TextOf(exportName);
      f.displayName = TextOf(displayName);
      f.kinds.assign(kinds.begin(), kinds.begin() + paramCount);
      for (std::size_t k = 0; k < f.kinds.size(); ++k) {
        if (f.kinds[k] != ParamKind_Number && f.kinds[k] != ParamKind_Text) {
          throw LoadError(where + " (" + f.exportName + "): parameter " + std::to_string(k) +
                          " has unknown kind " + std::to_string(f.kinds[k]) +
                          " (0 Number or 1 Text expected)");
        }
      }
      // Each listed export is resolved at load, so a missing one fails the load rather than a
      // later call.
      f.entry = FindSymbol(handle_, f.exportName.c_str());
      if (f.entry == nullptr) {
        throw LoadError(where + ": listed export " + f.exportName + " is missing");
      }
      functions_.push_back(std::move(f));
    }
  } catch (...) {
    close();
    throw;
  }
}

Library::~Library() { close(); }

// The moved-from object is left with a null handle, so only one object ever closes the library.
Library::Library(Library&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      getFunctionCount_(other.getFunctionCount_),
      getFunctionData_(other.getFunctionData_),
      getParameterDescription_(other.getParameterDescription_),
      functions_(std::move(other.functions_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    // The library this object held is closed before it takes over the other's.
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
    getFunctionCount_ = other.getFunctionCount_;
    getFunctionData_ = other.getFunctionData_;
    getParameterDescription_ = other.getParameterDescription_;
    functions_ = std::move(other.functions_);
  }
  return *this;
}

// Nulling the handle makes a second close, as from the destructor after a failed constructor, do
// nothing.
void Library::close() noexcept {
  if (handle_ != nullptr) {
    CloseLibrary(handle_);
    handle_ = nullptr;
  }
}

// An exact export name is searched across all functions before any display name, so an exact
// export match wins even over an earlier function whose display name matches ignoring case.
const Function* Library::find(std::string_view name) const {
  for (const Function& f : functions_) {
    if (f.exportName == name) {
      return &f;
    }
  }
  for (const Function& f : functions_) {
    if (EqualsIgnoringAsciiCase(f.displayName, name)) {
      return &f;
    }
  }
  return nullptr;
}

ParameterText Library::describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const {
  std::array<char, kCatalogueBufferSize> name{};
  std::array<char, kCatalogueBufferSize> description{};
  // Each call uses fresh, zeroed buffers, and the indices go by pointer as the entry point takes
  // them.
  getParameterDescription_(&functionIndex, &paramIndex, name.data(), description.data());
  return {TextOf(name), TextOf(description)};
}

// Looks up any export, not only those the catalogue lists.
void* Library::symbol(const char* name) const { return FindSymbol(handle_, name); }

}  // namespace addinhost
