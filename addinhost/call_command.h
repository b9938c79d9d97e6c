// call_command.h - the addinhost command line that repeats a call, as the
// tool's own syntax writes it; the checks show it beside a failing call.
#ifndef ADDINHOST_CALL_COMMAND_H
#define ADDINHOST_CALL_COMMAND_H

#include <string>
#include <vector>

#include "addin/host/call.h"

namespace addinhost {

// The command that repeats the call from a POSIX shell, each argument quoted
// so that it reaches the tool as UTF-8 whatever its bytes; "" if an argument
// is a null pointer, which the command line cannot express.
std::string CallCommand(const std::string& library, const std::string& exportName,
                        const std::vector<addin::host::Argument>& args);

}  // namespace addinhost

#endif  // ADDINHOST_CALL_COMMAND_H
