// find_addin.cpp - AddinSearchFolders and FindAddin of the tool: the host's
// search, with the plugin folder beside this installation.
#include "find_addin.h"

#include <exception>
#include <filesystem>

#include "addin/host/find_addin.h"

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
      const std::u8string utf8 = std::filesystem::path(path).u8string();
      return {utf8.begin(), utf8.end()};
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
  return addin::host::AddinSearchFolders(
      addin::host::FolderBeside(OwnFile(), ADDINHOST_PLUGIN_DIR));
}

Parsed<std::string> FindAddin(const std::string& operand, const std::vector<std::string>& folders) {
  return addin::host::FindAddin(operand, folders);
}

}  // namespace addinhost
