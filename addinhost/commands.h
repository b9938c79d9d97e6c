// commands.h - the three commands of addinhost. Each writes its report to
// out, its complaints to err, and returns the exit status.
#ifndef ADDINHOST_COMMANDS_H
#define ADDINHOST_COMMANDS_H

#include <ostream>
#include <stdexcept>

#include "command_line.h"

namespace addinhost {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a library failed to load, a call or a check failed
inline constexpr int kExitUsage = 2;    // a mistake on the command line

// Thrown when out cannot take what a command writes (a full disk), so that
// a long command stops there; what() names the reason.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OutputError if out has failed.
void CheckWritten(const std::ostream& out);

int RunList(const CommandLine& line, std::ostream& out, std::ostream& err);
int RunCall(const CommandLine& line, std::ostream& out, std::ostream& err);
int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& err);

}  // namespace addinhost

#endif  // ADDINHOST_COMMANDS_H
