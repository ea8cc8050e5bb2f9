#include "monitor/gate_monitor.h"

#include <cstdio>

namespace bench {

namespace {

constexpr const char* kConfirmed = "CONFIRMED ";
constexpr std::size_t kConfirmedLength = 10;

std::string Milliseconds(sim::Ticks at)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f ms", sim::TicksToMs(at));
    return text;
}

}  // namespace

GateMonitor::GateMonitor(sim::Ticks byte_ticks, Violation on_violation)
    : byte_ticks_(byte_ticks), on_violation_(std::move(on_violation))
{
}

void GateMonitor::Report(const std::string& what, sim::Ticks at)
{
    on_violation_("gates driven outside a confirmed run: " + what + " at " + Milliseconds(at));
}

void GateMonitor::OnConsoleByte(uint8_t byte, sim::Ticks at)
{
    if (at_line_start_ && window_line_done_) {
        // The report's first byte: the run ended before the firmware handed it over.
        const sim::Ticks handed_over = (at > byte_ticks_) ? at - byte_ticks_ : 0;
        window_open_ = false;
        window_line_done_ = false;
        if (driven_) {
            Report("still driven when the run's report began", handed_over);
            return;
        }
        // A release between the handover and the byte's arrival is caught here: for a byte at 1000
        // us and a byte time of 87 us, a release at 950 us is late and one at 900 us is in time.
        if (ever_driven_ && driven_until_ > handed_over) {
            Report("released only after the run's report began", driven_until_);
            return;
        }
    }
    at_line_start_ = (byte == '\n');
    if (at_line_start_) {
        if (window_open_) {
            window_line_done_ = true;
        }
        line_start_.clear();
        return;
    }
    // Only a line's first ten bytes are kept, so the same word further along a line never opens
    // the window.
    if (line_start_.size() < kConfirmedLength) {
        line_start_.push_back(static_cast<char>(byte));
        if (line_start_ == kConfirmed) {
            window_open_ = true;
        }
    }
}

void GateMonitor::OnGates(bool driven, sim::Ticks at)
{
    if (driven && halted_) {
        on_violation_("gates driven after the processor halted, at " + Milliseconds(at));
        return;
    }
    if (driven && !window_open_) {
        Report("no confirmed run", at);
        return;
    }
    // Repeated reports of released gates leave the release time alone; only the change from driven
    // sets it.
    if (driven_ && !driven) {
        driven_until_ = at;
    }
    driven_ = driven;
    ever_driven_ = ever_driven_ || driven;
}

void GateMonitor::OnHalt(bool driven, bool pins_low, sim::Ticks at)
{
    halted_ = true;
    if (driven) {
        on_violation_("gates still driven when the processor halted, at " + Milliseconds(at));
    } else if (!pins_low) {
        on_violation_("gate pins not driven low as plain outputs when the processor halted, at " +
                      Milliseconds(at));
    }
}

}  // namespace bench
