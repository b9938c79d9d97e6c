// probe_windows.cpp - RunProbe where there is no fork. Until it starts a child
// process of its own (addinhost itself, handed the request), check refuses
// rather than run an add-in's faults inside the tool.
#include <stdexcept>

#include "addinhost/probe.h"

namespace addinhost {

ProbeOutcome RunProbe(const nlohmann::json& /*request*/, std::chrono::milliseconds /*limit*/) {
  throw std::runtime_error("check needs probes in child processes, not yet built for Windows");
}

}  // namespace addinhost
