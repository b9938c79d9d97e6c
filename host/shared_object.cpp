// shared_object.cpp - SharedObject on dlopen/dlsym or LoadLibrary/GetProcAddress.
#include "addin/host/shared_object.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace addin::host {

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

}  // namespace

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

}  // namespace addin::host
