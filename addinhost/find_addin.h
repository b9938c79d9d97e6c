// find_addin.h - the file a LIB operand of addinhost names, found as every
// host finds add-ins by name (addin/host/find_addin.h), with the plugin
// folder of the tool's own installation last.
#ifndef ADDINHOST_FIND_ADDIN_H
#define ADDINHOST_FIND_ADDIN_H

#include <string>
#include <vector>

#include "addin/host/arguments.h"

namespace addinhost {

using addin::host::Parsed;

// The folders searched for a name, in order: ADDIN_PATH's, then the plugin
// folder of this installation, found from the program's own file (none if
// that cannot be read).
std::vector<std::string> AddinSearchFolders();

// The file to load for operand (UTF-8), or an error naming every file tried.
Parsed<std::string> FindAddin(const std::string& operand,
                              const std::vector<std::string>& folders = AddinSearchFolders());

}  // namespace addinhost

#endif  // ADDINHOST_FIND_ADDIN_H
