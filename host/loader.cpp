// loader.cpp - SharedObject and Library: open, resolve, count, list, describe, call.
#include "host/loader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/guarded_buffer.h"
#include "host/invoke.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace addinhost {

namespace {

#ifdef _WIN32
// Paths are UTF-8, as the tool's arguments; Windows takes them in UTF-16.
std::wstring Widen(const std::string& utf8) {
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}
std::string Narrow(const std::wstring& wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}
std::string LastSystemError() {
  const DWORD code = GetLastError();
  wchar_t text[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text / sizeof text[0], nullptr);
  std::string s = Narrow(text);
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
  const std::wstring wide = Widen(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) {
    error = LastSystemError();
    return nullptr;
  }
  full.resize(n);
  // A file that is not a loadable DLL gets an error code, not a dialog box.
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE h = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (h == nullptr) {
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
std::string TextOf(const GuardedBuffer& buffer) {
  return {buffer.data(), strnlen(buffer.data(), buffer.size())};
}

// ISO 8859-1 lower case: A-Z and À-Þ except × (0xD7) map 0x20 up.
unsigned char FoldCase(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  return upper ? static_cast<unsigned char>(c + 0x20) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace

std::string KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind_Number:
      return "Number";
    case ParamKind_Text:
      return "Text";
    default:
      return "kind " + std::to_string(kind);
  }
}

std::size_t TextResultSize(const std::vector<Argument>& args) {
  std::size_t size = kCatalogueBufferSize;
  for (const Argument& a : args) {
    if (const auto* text = std::get_if<std::string>(&a)) {
      size = std::max(size, text->size() + 1);
    }
  }
  return size;
}

SharedObject::SharedObject(const std::string& path) {
  std::string error;
  handle_ = OpenLibrary(path, error);
  if (handle_ == nullptr) {
    throw LoadError(path + ": cannot load: " + error);
  }
}

SharedObject::~SharedObject() {
  if (handle_ != nullptr) {
    CloseLibrary(handle_);
  }
}

SharedObject::SharedObject(SharedObject&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedObject& SharedObject::operator=(SharedObject&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) {
      CloseLibrary(handle_);
    }
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* SharedObject::symbol(const char* name) const { return FindSymbol(handle_, name); }

Library::Library(std::string path) : path_(std::move(path)), object_(path_) {
  auto resolve = [this](const char* name) {
    void* s = object_.symbol(name);
    if (s == nullptr) {
      throw LoadError(path_ + ": not an add-in: catalogue entry point " + name + " is missing");
    }
    return s;
  };
  getFunctionCount_ = EntryPoint<AddinGetFunctionCount>(resolve("GetFunctionCount"));
  getFunctionData_ = EntryPoint<AddinGetFunctionData>(resolve("GetFunctionData"));
  getParameterDescription_ =
      EntryPoint<AddinGetParameterDescription>(resolve("GetParameterDescription"));

  std::uint16_t count = 0;
  getFunctionCount_(&count);
  if (count > kMaxFunctions) {
    throw LoadError(path_ + ": implausible function count " + std::to_string(count) + " (at most " +
                    std::to_string(kMaxFunctions) + " expected)");
  }
  GuardedBuffer exportName(kCatalogueBufferSize);
  GuardedBuffer displayName(kCatalogueBufferSize);
  GuardedBuffer kinds(kMaxParams);
  for (std::uint16_t index = 0; index < count; ++index) {
    std::uint16_t paramCount = 0;
    exportName.data()[0] = '\0';
    displayName.data()[0] = '\0';
    auto* kindBytes = reinterpret_cast<ParamKind*>(kinds.data());  // NOLINT: bytes either way
    getFunctionData_(&index, exportName.data(), &paramCount, kindBytes, displayName.data());
    const std::string where = path_ + ": function " + std::to_string(index);
    if (paramCount == 0 || paramCount > kMaxParams) {
      throw LoadError(where + ": implausible parameter count " + std::to_string(paramCount) +
                      " (1 to " + std::to_string(kMaxParams) + " expected)");
    }
    Function f;
    f.exportName = TextOf(exportName);
    f.displayName = TextOf(displayName);
    f.kinds.assign(kindBytes, kindBytes + paramCount);
    for (std::size_t k = 0; k < f.kinds.size(); ++k) {
      if (f.kinds[k] != ParamKind_Number && f.kinds[k] != ParamKind_Text) {
        throw LoadError(where + " (" + f.exportName + "): parameter " + std::to_string(k) +
                        " has unknown kind " + std::to_string(f.kinds[k]) +
                        " (0 Number or 1 Text expected)");
      }
    }
    f.entry = object_.symbol(f.exportName.c_str());
    if (f.entry == nullptr) {
      throw LoadError(where + ": listed export " + f.exportName + " is missing");
    }
    functions_.push_back(std::move(f));
  }
}

const Function* Library::find(std::string_view name) const {
  for (const Function& f : functions_) {
    if (f.exportName == name) {
      return &f;
    }
  }
  for (const Function& f : functions_) {
    if (EqualsIgnoringCase(f.displayName, name)) {
      return &f;
    }
  }
  return nullptr;
}

ParameterText Library::describe(std::uint16_t functionIndex, std::uint16_t paramIndex) const {
  GuardedBuffer name(kCatalogueBufferSize);
  GuardedBuffer description(kCatalogueBufferSize);
  getParameterDescription_(&functionIndex, &paramIndex, name.data(), description.data());
  return {TextOf(name), TextOf(description)};
}

Result Library::call(const Function& f, const std::vector<Argument>& args) const {
  if (args.size() + 1 != f.kinds.size()) {
    throw std::invalid_argument(f.exportName + " takes " + std::to_string(f.kinds.size() - 1) +
                                " arguments, not " + std::to_string(args.size()));
  }
  std::vector<void*> pointers(f.kinds.size(), nullptr);
  double number = 0;
  GuardedBuffer text(f.kinds[0] == ParamKind_Text ? TextResultSize(args) : 0);
  pointers[0] = f.kinds[0] == ParamKind_Number ? static_cast<void*>(&number) : text.data();
  // The argument values stay where they are; const_cast only because the
  // pointer list is untyped: Invoke passes them as pointers to const.
  for (std::size_t k = 1; k < f.kinds.size(); ++k) {
    const Argument& a = args[k - 1];
    if (std::holds_alternative<std::monostate>(a)) {
      continue;
    }
    const bool isNumber = std::holds_alternative<double>(a);
    if (isNumber != (f.kinds[k] == ParamKind_Number)) {
      throw std::invalid_argument(f.exportName + ": argument " + std::to_string(k) + " must be a " +
                                  KindName(f.kinds[k]));
    }
    if (isNumber) {
      pointers[k] = const_cast<double*>(&std::get<double>(a));  // NOLINT
    } else {
      pointers[k] = const_cast<char*>(std::get<std::string>(a).c_str());  // NOLINT
    }
  }
  Invoke(f.entry, f.kinds, pointers);
  if (f.kinds[0] == ParamKind_Number) {
    return number;
  }
  const std::size_t length = strnlen(text.data(), text.size());
  if (length == text.size()) {
    throw CallError(f.exportName + " left its text result without a terminating NUL in " +
                    std::to_string(text.size()) + " bytes");
  }
  return std::string(text.data(), length);
}

}  // namespace addinhost
