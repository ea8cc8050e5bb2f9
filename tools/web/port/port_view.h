// The live view of a board: its console and its reports in the browser, over its serial
// port (a board has no trace and no injected faults).
#pragma once

#include <string>

namespace web {

struct PortViewOptions {
    std::string port;    // the serial device
    std::string listen;  // [ADDR:]PORT
};

// Serves until Ctrl-C (or SIGTERM, SIGHUP), which stops the motor first as oryx run does;
// the exit code: 2 when the port or the address cannot be used or the port goes away,
// 130 after a signal.
int ServePort(const PortViewOptions& options);

}  // namespace web
