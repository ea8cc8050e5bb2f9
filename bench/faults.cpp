#include "faults.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>

#include "escapes.h"
#include "option_values.h"
#include "platform/registers.h"
#include "sim/board.h"

namespace bench {

namespace {

constexpr int32_t kHalfSensorTurn = 8192;  // counts: half of the angle sensor's 14-bit turn

// What one argument must be: a decimal number or a whole number inside low..high, or a
// phase name.
struct ArgumentRule {
    // Forms kNumber and kWhole use the bounds below; kPhase ignores them.
    enum class Form { kNumber, kWhole, kPhase };
    Form form;
    double low = 0.0;
    double high = 0.0;
};

// Both bounds are inclusive and are also printed in the message when an argument falls outside.
ArgumentRule NumberIn(double low, double high)
{
    return {ArgumentRule::Form::kNumber, low, high};
}
ArgumentRule WholeIn(double low, double high)
{
    return {ArgumentRule::Form::kWhole, low, high};
}
const ArgumentRule kPhaseName{ArgumentRule::Form::kPhase};

// Everything known about one fault. A new fault needs only a new entry in Table(): lookup,
// checking and the list of known faults follow from it.
struct FaultEntry {
    FaultInfo info;
    std::vector<ArgumentRule> rules;  // one per argument
    // Must not exceed the number of rules, as CheckFault subtracts it from that number in unsigned
    // arithmetic.
    std::size_t optional_count;       // trailing arguments that may be left out
    // Called with arguments that passed their rules.
    std::function<void(InjectedFaults&, const std::vector<std::string>&)> set;
    // Takes no arguments, so it has to undo the fault whatever values it was set with, and it may
    // also run when the fault was never set.
    std::function<void(InjectedFaults&)> clear;
};

// Longer than any number a fault takes (and bounded before the pattern matches it).
constexpr std::size_t kLongestArgument = 40;

// A number in plain decimal notation; one too small for a double is its nearest
// (subnormal or zero), one too large infinite.
double Number(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

// Plain decimal notation: no hexadecimal, no infinity or NaN, no trailing text.
bool DecimalForm(const std::string& text, bool whole)
{
    if (text.size() > kLongestArgument) {
        return false;
    }
    static const std::regex number(R"([+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]{1,3})?)");
    static const std::regex integer(R"([+-]?[0-9]{1,12})");
    return std::regex_match(text, whole ? integer : number);
}

// Why `text` breaks `rule`, or nothing.
std::optional<std::string> Broken(const ArgumentRule& rule, const std::string& text)
{
    if (rule.form == ArgumentRule::Form::kPhase) {
        if (text == "U" || text == "u" || text == "V" || text == "v" || text == "W" ||
            text == "w") {
            return std::nullopt;
        }
        return "phase " + script::Quoted(text) + " is not U, V or W";
    }
    const bool whole = rule.form == ArgumentRule::Form::kWhole;
    if (!DecimalForm(text, whole)) {
        return script::Quoted(text) + " is not " + (whole ? "a whole number" : "a decimal number");
    }
    const double value = Number(text);
    if (!std::isfinite(value) || value < rule.low || value > rule.high) {
        return script::Quoted(text) + " is outside " + Show(rule.low) + ".." + Show(rule.high);
    }
    return std::nullopt;
}

// Gives the index used for the per-phase arrays: U is 0, V is 1 and W is 2.
unsigned Phase(const std::string& text)
{
    if (text == "U" || text == "u") {
        return 0;
    }
    // Anything that is neither U nor V counts as W, which holds only because Broken has already
    // refused other names.
    return text == "V" || text == "v" ? 1 : 2;
}

const std::vector<FaultEntry>& Table()
{
    static const std::vector<FaultEntry> table = {
        {{"hse-fail", "", "the 8 MHz crystal never becomes ready"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.hse_fail = true; },
         [](InjectedFaults& f) { f.board.hse_fail = false; }},
        {{"hse-loss", "",
          "the 8 MHz crystal stops now (and starts no more until cleared): the clock security "
          "system falls back to 16 MHz, breaks the timer and raises the NMI, whose handler "
          "turns the gates off and halts"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) {
             f.board.hse_loss = true;
             sim::StopCrystal();
         },
         [](InjectedFaults& f) { f.board.hse_loss = false; }},
        {{"busclk-fail", "", "the switch of the system clock to the PLL never completes"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.busclk_fail = true; },
         [](InjectedFaults& f) { f.board.busclk_fail = false; }},
        {{"uart-overrun", "", "the next byte the console receives overruns the previous one"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.uart_overrun = true; },
         [](InjectedFaults& f) { f.board.uart_overrun = false; }},
        {{"pb12-low", "", "the over-current line PB12 is pulled low: the timer's break acts"},
         {},
         0,
         [](InjectedFaults&, const std::vector<std::string>&) { sim::SetOverCurrentLine(false); },
         [](InjectedFaults&) { sim::SetOverCurrentLine(true); }},
        {{"adc-cal-fail", "", "ADC1's calibration never completes"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.adc_cal_fail = true; },
         [](InjectedFaults& f) { f.board.adc_cal_fail = false; }},
        {{"adc-config-fail", "",
          "ADC1 does not take a hardware trigger into its injected sequence (JSQR)"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.adc_config_fail = true; },
         [](InjectedFaults& f) { f.board.adc_config_fail = false; }},
        {{"adc-stall", "", "ADC1's injected sequence, once triggered, never completes"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.adc_stall = true; },
         [](InjectedFaults& f) { f.board.adc_stall = false; }},
        {{"adc-offset", "U V W",
          "the zero-current readings of phases U, V and W become U, V and W counts"},
         {NumberIn(0.0, 4095.0), NumberIn(0.0, 4095.0), NumberIn(0.0, 4095.0)},
         0,
         [](InjectedFaults& f, const std::vector<std::string>& args) {
             f.sensors.adc_zero_counts =
                 std::array<double, 3>{Number(args[0]), Number(args[1]), Number(args[2])};
         },
         [](InjectedFaults& f) { f.sensors.adc_zero_counts.reset(); }},
        {{"adc-noise", "COUNTS",
          "extra noise on every phase-current reading, uniform within +-COUNTS"},
         {NumberIn(0.0, 4095.0)},
         0,
         [](InjectedFaults& f, const std::vector<std::string>& args) {
             f.sensors.adc_noise_counts = Number(args[0]);
         },
         [](InjectedFaults& f) { f.sensors.adc_noise_counts = 0.0; }},
        {{"spi-error", "", "every frame on the angle sensor's SPI link ends in a receive overrun"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.spi_error = true; },
         [](InjectedFaults& f) { f.board.spi_error = false; }},
        {{"spi-timeout", "",
          "the angle sensor's SPI clock never runs: no transfer completes (a sensor that "
          "never answers)"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.spi_timeout = true; },
         [](InjectedFaults& f) { f.board.spi_timeout = false; }},
        {{"enc-stuck", "", "the angle sensor keeps giving the reading it gave last"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.sensors.enc_stuck = true; },
         [](InjectedFaults& f) { f.sensors.enc_stuck = false; }},
        {{"enc-noise", "COUNTS", "noise on every angle reading, uniform within +-COUNTS"},
         {NumberIn(0.0, 8192.0)},
         0,
         [](InjectedFaults& f, const std::vector<std::string>& args) {
             f.sensors.enc_noise_counts = Number(args[0]);
         },
         [](InjectedFaults& f) { f.sensors.enc_noise_counts = 0.0; }},
        {{"adc-enable-fail", "", "ADC1 never reports ready when it is enabled"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.board.adc_enable_fail = true; },
         [](InjectedFaults& f) { f.board.adc_enable_fail = false; }},
        {{"tim1-update-lost", "", "TIM1's update events no longer set its update flag"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) {
             f.board.tim1_update_lost = true;
         },
         [](InjectedFaults& f) { f.board.tim1_update_lost = false; }},
        {{"motor-disconnected", "", "the three motor leads are open: no current flows"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.motor.disconnected = true; },
         [](InjectedFaults& f) { f.motor.disconnected = false; }},
        {{"rotor-locked", "", "the rotor is held where it stands"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.motor.locked = true; },
         [](InjectedFaults& f) { f.motor.locked = false; }},
        {{"phase-swap", "", "motor leads V and W are swapped at the motor"},
         {},
         0,
         [](InjectedFaults& f, const std::vector<std::string>&) { f.motor.phase_swap = true; },
         [](InjectedFaults& f) { f.motor.phase_swap = false; }},
        {{"load-torque", "NM",
          "a load torque of NM newton-metres on the output, positive in the logical forward "
          "sense (replaces the bench's own)"},
         {NumberIn(-20.0, 20.0)},
         0,
         [](InjectedFaults& f, const std::vector<std::string>& args) {
             f.motor.load_torque_nm = Number(args[0]);
             f.motor.load_set = true;
         },
         [](InjectedFaults& f) { f.motor.load_set = false; }},
        {{"phase-overcurrent", "PHASE AMPS",
          "the current sensor of phase PHASE (U, V or W) sees AMPS more than the winding "
          "carries (a leak past the motor)"},
         {kPhaseName, NumberIn(-30.0, 30.0)},
         0,
         [](InjectedFaults& f, const std::vector<std::string>& args) {
             f.motor.extra_current_a[Phase(args[0])] = Number(args[1]);
         },
         [](InjectedFaults& f) {
             for (double& extra : f.motor.extra_current_a) {
                 extra = 0.0;
             }
         }},
        {{"enc-jump", "COUNTS",
          "the angle sensor's reading jumps by COUNTS (signed) and stays there (a slipped "
          "magnet)"},
         {WholeIn(-8192.0, 8192.0)},
         0,
         [](InjectedFaults& f, const std::vector<std::string>& args) {
             // Jumps add up; a whole turn of the sensor (16384 counts) reads as none.
             int32_t jump = f.motor.sensor_jump_counts + std::stoi(args[0]);
             if (jump > kHalfSensorTurn) {
                 jump -= 2 * kHalfSensorTurn;
             } else if (jump < -kHalfSensorTurn) {
                 jump += 2 * kHalfSensorTurn;
             }
             f.motor.sensor_jump_counts = jump;
         },
         [](InjectedFaults& f) { f.motor.sensor_jump_counts = 0; }},
        {{"cpu-stall", "US [COUNT]",
          "the processor stalls US microseconds at each of the next COUNT samples it takes "
          "(default 1): late samples"},
         {NumberIn(0.0, 1.0e6), WholeIn(1.0, 1.0e9)},
         1,
         [](InjectedFaults&, const std::vector<std::string>& args) {
             const double us = Number(args[0]);
             const double count = args.size() > 1 ? Number(args[1]) : 1.0;
             // Each sample the firmware takes starts with its read of the first data
             // register.
             sim::StallProcessorAfterReads(&ADC1->JDR1, sim::UsToTicksRounded(us),
                                           static_cast<uint32_t>(count));
         },
         [](InjectedFaults&) { sim::StallProcessorAfterReads(&ADC1->JDR1, 0, 0U); }},
        {{"cpu-fault", "",
          "the processor takes a HardFault at the next sample it takes: the firmware's "
          "handler turns the gates off and halts, the console falls silent"},
         {},
         0,
         [](InjectedFaults&, const std::vector<std::string>&) {
             sim::TakeHardFaultAtRead(&ADC1->JDR1);
         },
         [](InjectedFaults&) { sim::TakeHardFaultAtRead(nullptr); }},
    };
    return table;
}

// The match is exact, including case. The table is not changed once built, so the pointer remains
// valid.
const FaultEntry* Find(const std::string& name)
{
    for (const FaultEntry& entry : Table()) {
        if (entry.info.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

const std::vector<FaultInfo>& KnownFaults()
{
    // The lambda runs once, at the first call, and copies the descriptions out in table order.
    // Callers get a reference to that one list.
    static const std::vector<FaultInfo> infos = [] {
        std::vector<FaultInfo> out;
        for (const FaultEntry& entry : Table()) {
            out.push_back(entry.info);
        }
        return out;
    }();
    return infos;
}

std::optional<std::string> CheckFault(const std::string& name, const std::vector<std::string>& args)
{
    const FaultEntry* entry = Find(name);
    if (entry == nullptr) {
        return "unknown fault " + script::Quoted(name);
    }
    const std::size_t most = entry->rules.size();
    const std::size_t least = most - entry->optional_count;
    if (args.size() < least || args.size() > most) {
        return "fault " + script::Quoted(name) + " takes " +
               (least == most ? std::to_string(least)
                              : std::to_string(least) + " to " + std::to_string(most)) +
               " argument(s)" + (entry->info.arguments.empty() ? "" : ": " + entry->info.arguments);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (auto broken = Broken(entry->rules[i], args[i])) {
            return "fault " + script::Quoted(name) + ": " + *broken;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckClear(const std::string& name)
{
    if (Find(name) == nullptr) {
        return "unknown fault " + script::Quoted(name);
    }
    return std::nullopt;
}

// On an error the faults stay as they were and the callback is not called.
std::optional<std::string> SetFault(InjectedFaults& faults, const std::string& name,
                                    const std::vector<std::string>& args)
{
    if (auto error = CheckFault(name, args)) {
        return error;
    }
    // Find cannot return null here, since CheckFault has just found the same name.
    Find(name)->set(faults, args);
    // Called after the new state is in place, so the listener sees it. It is optional, and calling
    // an empty std::function would throw. It also runs when the fault was already set to the same
    // value.
    if (faults.changed) {
        faults.changed();
    }
    return std::nullopt;
}

std::optional<std::string> ClearFault(InjectedFaults& faults, const std::string& name)
{
    if (auto error = CheckClear(name)) {
        return error;
    }
    // Runs even if the fault is not set, and the callback below follows in that case as well.
    Find(name)->clear(faults);
    if (faults.changed) {
        faults.changed();
    }
    return std::nullopt;
}

}  // namespace bench
