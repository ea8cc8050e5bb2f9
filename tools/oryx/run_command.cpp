#include <csignal>
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "input_file.h"
#include "output_file.h"
#include "port_session.h"
#include "script_parser.h"
#include "script_runner.h"
#include "serial_port.h"
#include "stop_signals.h"

namespace tool {

int RunScript(const RunOptions& options)
{
    // Standard output closed early (| head) must not end the session with the port open.
    std::signal(SIGPIPE, SIG_IGN);
    std::string text;
    try {
        text = files::ReadInput(options.script, script::kMostScriptBytes, "a script");
        if (!options.log.empty()) {
            files::CheckOutput(options.log, {options.script, options.port});
        }
    } catch (const std::exception& error) {
        std::cerr << "oryx: " << error.what() << "\n";
        return script::kExitBadScript;
    }
    std::vector<script::Action> actions;
    try {
        actions = script::Parse(text);
    } catch (const std::exception& error) {
        std::cerr << "oryx: " << options.script << ": " << error.what() << "\n";
        return script::kExitBadScript;
    }
    // Faults are the simulated bench's; a board cannot be told to have one.
    for (const auto& action : actions) {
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
        SerialPort port(options.port);
        SessionLog log(options.log, {options.script, options.port});
        if (options.reset) {
            port.Reset();
            log.Note(0.0, "reset: a break, then DTR dropped for 100 ms");
        }
        const StopSignals stop(port.Fd(), port.Saved());
        PortSession session(port, log, &stop);
        const int code = session.Run(std::move(actions));
        log.Close();
        return code;
    } catch (const std::exception& error) {
        std::cerr << "oryx: " << error.what() << "\n";
        return script::kExitBadScript;
    }
}

}  // namespace tool
