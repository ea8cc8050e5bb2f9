/*
 * Runs a script file against a real serial port and returns the exit code of the session. The
 * script is read, parsed and checked in full before the port is opened, so a script rejected here
 * sends nothing to the board. Each failure found on this side is printed and returned as
 * kExitBadScript; otherwise the result comes from PortSession::Run.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "commands.h"
#include "port_session.h"
#include "script_parser.h"
#include "script_runner.h"
#include "serial_port.h"

namespace tool {

int RunScript(const RunOptions& options)
{
    // Standard output closed early (| head) must not end the session with the port open.
    std::signal(SIGPIPE, SIG_IGN);
    std::ifstream file(options.script, std::ios::binary);
    if (!file) {
        std::cerr << "oryx: " << options.script << ": cannot read: " << std::strerror(errno)
                  << "\n";
        return script::kExitBadScript;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::vector<script::Action> actions;
    try {
        actions = script::Parse(text.str());
    } catch (const std::exception& error) {
        std::cerr << "oryx: " << options.script << ": " << error.what() << "\n";
        return script::kExitBadScript;
    }
    // Faults are the simulated bench's; a board cannot be told to have one.
    for (const auto& action : actions) {
        // Found here, such an action stops the run before its first command instead of halfway
        // through.
        if (action.kind == script::Action::Kind::kFault ||
            action.kind == script::Action::Kind::kClear) {
            std::cerr << "oryx: " << options.script << ": line " << action.line << ": '"
                      << (action.kind == script::Action::Kind::kFault ? "fault" : "clear")
                      << "' works only on the simulated bench (oryx-sim --script), not on a "
                         "serial port\n";
            return script::kExitBadScript;
        }
    }
    try {
        // The session keeps references to the log and the port, so both are created first and
        // destroyed after it. The log comes before the port, so a log that cannot be written
        // leaves the port unopened.
        SessionLog log(options.log);
        SerialPort port(options.port);
        PortSession session(port, log);
        return session.Run(std::move(actions));
    } catch (const std::exception& error) {
        std::cerr << "oryx: " << error.what() << "\n";
        return script::kExitBadScript;
    }
}

}  // namespace tool
