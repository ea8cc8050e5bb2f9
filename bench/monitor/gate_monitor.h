// The bench's safety monitor: the six gate signals may be driven only inside a
// confirmed run, from the CONFIRMED line to the end of the run.
//
// The window opens as soon as a console line that starts with "CONFIRMED " is
// arriving: the firmware enables the gates only after handing over the whole line,
// and the last byte of a line reaches the bench one byte time (87 us at 115200 baud)
// after the firmware handed it, so waiting for the line end could open the window
// after the gates came on. No console output is produced during a run; the first byte
// of the next line (the report) closes the window, as of one byte time before it
// arrived, since the firmware handed it over then.
//
// Once the processor has halted for good (a fault handler, the halt after a failed
// set-up) no gate may be driven at all, inside a run or not: the halt comes after the
// stores that turn the outputs off and drive the six gate pins low, and the pins must
// be plain outputs driven low by then, not left floating.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/board.h"

namespace bench {

class GateMonitor {
public:
    using Violation = std::function<void(const std::string& message)>;

    GateMonitor(sim::Ticks byte_ticks, Violation on_violation);

    // A console byte reaching the bench at `at`.
    void OnConsoleByte(uint8_t byte, sim::Ticks at);
    // Whether any of the six gate signals is driven, from `at` on.
    void OnGates(bool driven, sim::Ticks at);
    // The processor halted for good at `at`, with the gates driven or not and the six
    // gate pins plain outputs driven low or not.
    void OnHalt(bool driven, bool pins_low, sim::Ticks at);

    bool WindowOpen() const { return window_open_; }

private:
    void Report(const std::string& what, sim::Ticks at);

    sim::Ticks byte_ticks_;
    Violation on_violation_;
    std::string line_start_;  // the first bytes of the line that is arriving
    bool at_line_start_ = true;
    bool window_open_ = false;
    bool window_line_done_ = false;  // the CONFIRMED line has ended: the run is on
    bool driven_ = false;
    sim::Ticks driven_until_ = 0;  // when the gates were last released
    bool ever_driven_ = false;
    bool halted_ = false;
};

}  // namespace bench
