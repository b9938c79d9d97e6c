// find_addin.cpp - FindAddin and AddinSearchFolders: add-ins by name, from
// ADDIN_PATH and the plugin folder beside this installation.
#include "find_addin.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include "addin/isolation/process.h"
#endif

// The plugin folder relative to the program's own folder, set by the build
// from the install layout ("../lib/<triplet>/addin"; "." on Windows).
#ifndef ADDINHOST_PLUGIN_DIR
#error "ADDINHOST_PLUGIN_DIR must name the installed plugin folder relative to the program's"
#endif

namespace addinhost {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kListSeparator = ';';
constexpr std::string_view kFolderSeparators = "/\\:";  // ':' as in C:name
constexpr std::string_view kModulePrefix = "";
constexpr std::string_view kModuleSuffix = ".dll";
#else
constexpr char kListSeparator = ':';
constexpr std::string_view kFolderSeparators = "/";
constexpr std::string_view kModulePrefix = "lib";
constexpr std::string_view kModuleSuffix = ".so";
#endif

// Paths are UTF-8 strings, as the tool's arguments and the loader's.
fs::path PathOf(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }
std::string Utf8Of(const fs::path& path) {
  const std::u8string s = path.u8string();
  return {s.begin(), s.end()};
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// ADDIN_PATH's value, in UTF-8.
std::string AddinPathValue() {
#ifdef _WIN32
  const std::wstring name(kAddinPathVariable.begin(), kAddinPathVariable.end());
  const wchar_t* value = _wgetenv(name.c_str());
  return value == nullptr ? std::string() : Utf8Of(fs::path(value));
#else
  const char* value = std::getenv(std::string(kAddinPathVariable).c_str());
  return value == nullptr ? std::string() : std::string(value);
#endif
}

// This program's file, in UTF-8; "" if the system cannot say.
std::string OwnFile() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) {
      return {};
    }
    if (n < path.size()) {
      path.resize(n);
      return Utf8Of(fs::path(path));
    }
    path.resize(2 * path.size());
  }
#else
  try {
    return addin::isolation::ExecutablePath();
  } catch (const std::exception&) {
    return {};
  }
#endif
}

}  // namespace

std::vector<std::string> AddinSearchFolders() {
  std::vector<std::string> folders;
  const std::string list = AddinPathValue();
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(kListSeparator, start);
    end = end == std::string::npos ? list.size() : end;
    if (end > start) {
      folders.push_back(list.substr(start, end - start));
    }
    start = end + 1;
  }
  const std::string self = OwnFile();
  if (!self.empty()) {
    folders.push_back(
        Utf8Of((PathOf(self).parent_path() / PathOf(ADDINHOST_PLUGIN_DIR)).lexically_normal()));
  }
  return folders;
}

Parsed<std::string> FindAddin(const std::string& operand, const std::vector<std::string>& folders) {
  if (operand.empty() || operand.find_first_of(kFolderSeparators) != std::string::npos ||
      IsFile(PathOf(operand))) {
    return {operand, {}};
  }
  std::vector<std::string> names{operand};
  if (!std::string_view(operand).ends_with(kModuleSuffix)) {
    names.push_back(std::string(kModulePrefix) + operand + std::string(kModuleSuffix));
  }
  std::string tried = Utf8Of(fs::path(".") / PathOf(operand));
  for (const std::string& folder : folders) {
    for (const std::string& name : names) {
      const fs::path candidate = PathOf(folder) / PathOf(name);
      if (IsFile(candidate)) {
        return {Utf8Of(candidate), {}};
      }
      tried += ", " + Utf8Of(candidate);
    }
  }
  return {{},
          operand + ": cannot load: no such file or installed add-in; tried " + tried + " (" +
              std::string(kAddinPathVariable) + " names more folders to search)"};
}

}  // namespace addinhost
