// find_addin.h - the file a LIB operand of addinhost names. A path (with a
// folder separator in it) or the name of a file in the current folder is
// taken as given; any other name is an installed add-in's, looked up in the
// folders of ADDIN_PATH and then in the installed plugin folder.
#ifndef ADDINHOST_FIND_ADDIN_H
#define ADDINHOST_FIND_ADDIN_H

#include <string>
#include <string_view>
#include <vector>

#include "addin/host/arguments.h"

namespace addinhost {

using addin::host::Parsed;

// Folders separated by ':' (';' on Windows), searched before the installed one.
inline constexpr std::string_view kAddinPathVariable = "ADDIN_PATH";

// The folders searched for a name, in order: ADDIN_PATH's (empty entries
// skipped), then the plugin folder of this installation, found from the
// program's own file (none if that cannot be read).
std::vector<std::string> AddinSearchFolders();

// The file to load for operand (UTF-8), or an error naming every file tried.
// In each folder it tries NAME, then libNAME.so (NAME.dll on Windows).
Parsed<std::string> FindAddin(const std::string& operand,
                              const std::vector<std::string>& folders = AddinSearchFolders());

}  // namespace addinhost

#endif  // ADDINHOST_FIND_ADDIN_H
