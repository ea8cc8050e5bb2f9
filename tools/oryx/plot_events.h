// What the script did during a run, from the trace's count of the script's actions and,
// given the script itself, what each action was: bytes sent, faults set and cleared.
#pragma once

#include <string>
#include <vector>

#include "trace.h"

namespace tool {

struct ScriptEvent {
    double time_s = 0.0;  // the trace row by which it was done (within 100 us after it)
    std::string text;     // "send Y", "fault enc-noise 20", "clear enc-noise", "action 7"
};

struct ScriptEvents {
    std::vector<ScriptEvent> events;  // in the trace's rows, in order
    // Faults set before the trace's first kept row and not cleared ("enc-noise 20");
    // known only with the script.
    std::vector<std::string> faults_before;
};

// The events of the trace's kept rows; `script_path` may be empty (the actions are then
// named by their number). Throws std::runtime_error when the script cannot be read or
// parsed, or has fewer send, fault and clear actions than the trace counts (another
// script than the trace's).
ScriptEvents ReadScriptEvents(const Trace& trace, const std::string& script_path);

}  // namespace tool
