// find_addin.h - the file a host loads for a name a user gives, the same in
// every host. A path (with a folder separator in it) or the name of a file
// in the current folder is taken as given; any other name is an installed
// add-in's, looked up in the folders of ADDIN_PATH and then in the plugin
// folder of the host's own installation.
#ifndef ADDIN_HOST_FIND_ADDIN_H
#define ADDIN_HOST_FIND_ADDIN_H

#include <string>
#include <string_view>
#include <vector>

#include "addin/host/arguments.h"

namespace addin::host {

// Folders separated by ':' (';' on Windows), searched before the installed one.
inline constexpr std::string_view kAddinPathVariable = "ADDIN_PATH";

// The folder at relative (a path from the build's install layout) from the
// folder of ownFile, the host's program or module; "" if ownFile is "".
std::string FolderBeside(const std::string& ownFile, const std::string& relative);

// The folders searched for a name, in order: ADDIN_PATH's (empty entries
// skipped), then installed unless it is "".
std::vector<std::string> AddinSearchFolders(const std::string& installed);

// The file to load for name (UTF-8), or an error naming every file tried.
// In each folder it tries NAME, then libNAME.so (NAME.dll on Windows). A
// folder named NAME in the current folder is no add-in: the search goes on.
Parsed<std::string> FindAddin(const std::string& name, const std::vector<std::string>& folders);

}  // namespace addin::host

#endif  // ADDIN_HOST_FIND_ADDIN_H
