// find_addin.cpp - FindAddin, AddinSearchFolders and FolderBeside: add-ins
// by name, from ADDIN_PATH and the plugin folder of an installation.
#include "addin/host/find_addin.h"

#include <filesystem>
#include <system_error>

#include "os.h"

namespace addin::host {

namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 strings, as the hosts' arguments and the loader's.
fs::path PathOf(const std::string& utf8) { return {std::u8string(utf8.begin(), utf8.end())}; }
std::string Utf8Of(const fs::path& path) {
  const std::u8string s = path.u8string();
  return {s.begin(), s.end()};
}

// A regular file (or a link to one): a folder of the same name is not.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::string FolderBeside(const std::string& ownFile, const std::string& relative) {
  if (ownFile.empty()) {
    return {};
  }
  return Utf8Of((PathOf(ownFile).parent_path() / PathOf(relative)).lexically_normal());
}

std::vector<std::string> AddinSearchFolders(const std::string& installed) {
  std::vector<std::string> folders;
  const std::string list = os::EnvironmentValue(std::string(kAddinPathVariable));
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(os::kNaming.listSeparator, start);
    end = end == std::string::npos ? list.size() : end;
    if (end > start) {
      folders.push_back(list.substr(start, end - start));
    }
    start = end + 1;
  }
  if (!installed.empty()) {
    folders.push_back(installed);
  }
  return folders;
}

Parsed<std::string> FindAddin(const std::string& name, const std::vector<std::string>& folders) {
  const os::Naming& naming = os::kNaming;
  if (name.empty() || name.find_first_of(naming.folderSeparators) != std::string::npos ||
      IsFile(PathOf(name))) {
    return {name, {}};
  }
  std::vector<std::string> names{name};
  if (!std::string_view(name).ends_with(naming.moduleSuffix)) {
    names.push_back(std::string(naming.modulePrefix) + name + std::string(naming.moduleSuffix));
  }
  std::string tried = Utf8Of(fs::path(".") / PathOf(name));
  for (const std::string& folder : folders) {
    for (const std::string& candidate : names) {
      const fs::path path = PathOf(folder) / PathOf(candidate);
      if (IsFile(path)) {
        return {Utf8Of(path), {}};
      }
      tried += ", " + Utf8Of(path);
    }
  }
  return {{},
          name + ": cannot load: no such file or installed add-in; tried " + tried + " (" +
              std::string(kAddinPathVariable) + " names more folders to search)"};
}

}  // namespace addin::host
