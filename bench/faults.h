// The faults a bench session can inject by name, each from the moment it is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "injected_faults.h"

namespace bench {

struct FaultInfo {
    std::string name;
    std::string arguments;  // as shown in the help, empty if none
    std::string effect;
};

// Every fault the bench knows, for the help text and the README.
const std::vector<FaultInfo>& KnownFaults();

// Whether `fault NAME ARGS` / `clear NAME` would be taken: an error text if the name is
// unknown or an argument has the wrong number, form or range. Nothing changes.
std::optional<std::string> CheckFault(const std::string& name,
                                      const std::vector<std::string>& args);
std::optional<std::string> CheckClear(const std::string& name);

// `fault NAME ARGS` into the session's `faults`: an error text if the name or the
// arguments are wrong.
std::optional<std::string> SetFault(InjectedFaults& faults, const std::string& name,
                                    const std::vector<std::string>& args);
// `clear NAME`.
std::optional<std::string> ClearFault(InjectedFaults& faults, const std::string& name);

}  // namespace bench
