#include "faults.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include "motor/motor_faults.h"
#include "plant/sensor_faults.h"
#include "platform/registers.h"
#include "sim/board.h"

namespace bench {

namespace {

struct FaultEntry {
    FaultInfo info;
    std::size_t argument_count;
    std::size_t optional_count;  // trailing arguments that may be left out
    std::function<void(const std::vector<std::string>&)> set;
    std::function<void()> clear;
};

// A number argument; throws std::invalid_argument with a reason.
double Number(const std::string& text, double low, double high)
{
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || !std::isfinite(value)) {
        throw std::invalid_argument("'" + text + "' is not a number");
    }
    if (value < low || value > high) {
        throw std::invalid_argument("'" + text + "' is outside " + std::to_string(low) + ".." +
                                    std::to_string(high));
    }
    return value;
}

unsigned Phase(const std::string& text)
{
    if (text == "U" || text == "u") {
        return 0;
    }
    if (text == "V" || text == "v") {
        return 1;
    }
    if (text == "W" || text == "w") {
        return 2;
    }
    throw std::invalid_argument("phase '" + text + "' is not U, V or W");
}

MotorFaults& Motor()
{
    return TheMotorFaults();
}

const std::vector<FaultEntry>& Table()
{
    static const std::vector<FaultEntry> table = {
        {{"hse-fail", "", "the 8 MHz crystal never becomes ready"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().hse_fail = true; },
         [] { sim::Faults().hse_fail = false; }},
        {{"busclk-fail", "", "the switch of the system clock to the PLL never completes"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().busclk_fail = true; },
         [] { sim::Faults().busclk_fail = false; }},
        {{"uart-overrun", "", "the next byte the console receives overruns the previous one"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().uart_overrun = true; },
         [] { sim::Faults().uart_overrun = false; }},
        {{"pb12-low", "", "the over-current line PB12 is pulled low: the timer's break acts"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::SetInputLevel(1, 12, false); },
         [] { sim::SetInputLevel(1, 12, true); }},
        {{"adc-cal-fail", "", "ADC1's calibration never completes"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().adc_cal_fail = true; },
         [] { sim::Faults().adc_cal_fail = false; }},
        {{"adc-config-fail", "",
          "ADC1 does not take a hardware trigger into its injected sequence (JSQR)"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().adc_config_fail = true; },
         [] { sim::Faults().adc_config_fail = false; }},
        {{"adc-stall", "", "ADC1's injected sequence, once triggered, never completes"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().adc_stall = true; },
         [] { sim::Faults().adc_stall = false; }},
        {{"adc-offset", "U V W",
          "the zero-current readings of phases U, V and W become U, V and W counts"},
         3,
         0,
         [](const std::vector<std::string>& args) {
             TheSensorFaults().adc_zero_counts =
                 std::array<double, 3>{Number(args[0], 0.0, 4095.0), Number(args[1], 0.0, 4095.0),
                                       Number(args[2], 0.0, 4095.0)};
         },
         [] { TheSensorFaults().adc_zero_counts.reset(); }},
        {{"adc-noise", "COUNTS",
          "extra noise on every phase-current reading, uniform within +-COUNTS"},
         1,
         0,
         [](const std::vector<std::string>& args) {
             TheSensorFaults().adc_noise_counts = Number(args[0], 0.0, 4095.0);
         },
         [] { TheSensorFaults().adc_noise_counts = 0.0; }},
        {{"spi-error", "", "every frame on the angle sensor's SPI link ends in a receive overrun"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().spi_error = true; },
         [] { sim::Faults().spi_error = false; }},
        {{"spi-timeout", "",
          "the angle sensor's SPI clock never runs: no transfer completes (a sensor that "
          "never answers)"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().spi_timeout = true; },
         [] { sim::Faults().spi_timeout = false; }},
        {{"enc-stuck", "", "the angle sensor keeps giving the reading it gave last"},
         0,
         0,
         [](const std::vector<std::string>&) { TheSensorFaults().enc_stuck = true; },
         [] { TheSensorFaults().enc_stuck = false; }},
        {{"enc-noise", "COUNTS", "noise on every angle reading, uniform within +-COUNTS"},
         1,
         0,
         [](const std::vector<std::string>& args) {
             TheSensorFaults().enc_noise_counts = Number(args[0], 0.0, 8192.0);
         },
         [] { TheSensorFaults().enc_noise_counts = 0.0; }},
        {{"adc-enable-fail", "", "ADC1 never reports ready when it is enabled"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().adc_enable_fail = true; },
         [] { sim::Faults().adc_enable_fail = false; }},
        {{"tim1-update-lost", "", "TIM1's update events no longer set its update flag"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::Faults().tim1_update_lost = true; },
         [] { sim::Faults().tim1_update_lost = false; }},
        {{"motor-disconnected", "", "the three motor leads are open: no current flows"},
         0,
         0,
         [](const std::vector<std::string>&) { Motor().disconnected = true; },
         [] { Motor().disconnected = false; }},
        {{"rotor-locked", "", "the rotor is held where it stands"},
         0,
         0,
         [](const std::vector<std::string>&) { Motor().locked = true; },
         [] { Motor().locked = false; }},
        {{"phase-swap", "", "motor leads V and W are swapped at the motor"},
         0,
         0,
         [](const std::vector<std::string>&) { Motor().phase_swap = true; },
         [] { Motor().phase_swap = false; }},
        {{"load-torque", "NM",
          "a load torque of NM newton-metres on the output, positive in the logical forward "
          "sense (replaces the bench's own)"},
         1,
         0,
         [](const std::vector<std::string>& args) {
             Motor().load_torque_nm = Number(args[0], -20.0, 20.0);
             Motor().load_set = true;
         },
         [] { Motor().load_set = false; }},
        {{"phase-overcurrent", "PHASE AMPS",
          "the current sensor of phase PHASE (U, V or W) sees AMPS more than the winding "
          "carries (a leak past the motor)"},
         2,
         0,
         [](const std::vector<std::string>& args) {
             const unsigned phase = Phase(args[0]);
             Motor().extra_current_a[phase] = Number(args[1], -30.0, 30.0);
         },
         [] {
             for (double& extra : Motor().extra_current_a) {
                 extra = 0.0;
             }
         }},
        {{"enc-jump", "COUNTS",
          "the angle sensor's reading jumps by COUNTS (signed) and stays there (a slipped "
          "magnet)"},
         1,
         0,
         [](const std::vector<std::string>& args) {
             Motor().sensor_jump_counts += static_cast<int32_t>(Number(args[0], -8192, 8192));
         },
         [] { Motor().sensor_jump_counts = 0; }},
        {{"cpu-stall", "US [COUNT]",
          "the processor stalls US microseconds at each of the next COUNT samples it takes "
          "(default 1): late samples"},
         2,
         1,
         [](const std::vector<std::string>& args) {
             const double us = Number(args[0], 0.0, 1.0e6);
             const double count = args.size() > 1 ? Number(args[1], 0.0, 1.0e9) : 1.0;
             // Each sample the firmware takes starts with its read of the first data
             // register.
             sim::StallProcessorAfterReads(&ADC1->JDR1,
                                           static_cast<sim::Ticks>(std::llround(us * 1360.0)),
                                           static_cast<uint32_t>(count));
         },
         [] { sim::StallProcessorAfterReads(&ADC1->JDR1, 0, 0U); }},
        {{"cpu-fault", "",
          "the processor takes a HardFault at the next sample it takes: the firmware's "
          "handler turns the gates off and halts, the console falls silent"},
         0,
         0,
         [](const std::vector<std::string>&) { sim::TakeHardFaultAtRead(&ADC1->JDR1); },
         [] { sim::TakeHardFaultAtRead(nullptr); }},
    };
    return table;
}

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
    static const std::vector<FaultInfo> infos = [] {
        std::vector<FaultInfo> out;
        for (const FaultEntry& entry : Table()) {
            out.push_back(entry.info);
        }
        return out;
    }();
    return infos;
}

std::optional<std::string> SetFault(const std::string& name, const std::vector<std::string>& args)
{
    const FaultEntry* entry = Find(name);
    if (entry == nullptr) {
        return "unknown fault '" + name + "'";
    }
    const std::size_t least = entry->argument_count - entry->optional_count;
    if (args.size() < least || args.size() > entry->argument_count) {
        return "fault '" + name + "' takes " +
               (least == entry->argument_count
                    ? std::to_string(least)
                    : std::to_string(least) + " to " + std::to_string(entry->argument_count)) +
               " argument(s)" + (entry->info.arguments.empty() ? "" : ": " + entry->info.arguments);
    }
    try {
        entry->set(args);
        MotorFaultsChanged();
    } catch (const std::invalid_argument& error) {
        return "fault '" + name + "': " + error.what();
    }
    return std::nullopt;
}

std::optional<std::string> ClearFault(const std::string& name)
{
    const FaultEntry* entry = Find(name);
    if (entry == nullptr) {
        return "unknown fault '" + name + "'";
    }
    entry->clear();
    MotorFaultsChanged();
    return std::nullopt;
}

}  // namespace bench
