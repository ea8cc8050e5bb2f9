#include "monitor/run_watch.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <numbers>

namespace bench {

namespace {

constexpr sim::Ticks kLookTicks = sim::UsToTicks(100);
// A run whose gates were driven for less than this is timed in ms, from the bridge.
constexpr sim::Ticks kShortRunTicks = sim::UsToTicks(1000);
// One console byte at 115200 baud, 8N1: 10 bit times.
constexpr sim::Ticks kByteTicks = 10U * sim::kTicksPerSecond / 115200U;
constexpr double kCountsPerTurn = 16384.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kRadSToRpm = 60.0 / (2.0 * std::numbers::pi);

}  // namespace

RunWatch::RunWatch(MotorSource& source, double sensor_zero_counts, const std::string& trace_path,
                   bool report_runs, const std::vector<std::string>& keep_intact,
                   const std::vector<std::string>& trace_columns)
    : source_(source),
      motor_(source.TheMotor()),
      sensor_zero_counts_(sensor_zero_counts),
      report_runs_(report_runs),
      monitor_(kByteTicks, [](const std::string& message) {
          std::cerr << "oryx-sim: SAFETY: " << message << "\n";
          sim::Exit(kExitSafetyViolation);
      })
{
    if (!trace_path.empty()) {
        trace_ = std::make_unique<TraceWriter>(trace_path, keep_intact, trace_columns);
    }
    source_.SetPwmObserver([this](const sim::PwmState& state) { OnPwm(state); });
}

RunWatch::~RunWatch()
{
    // The halt observer holds `this`; left in place it would call into a destroyed object.
    sim::SetHaltObserver(nullptr);
}

bool RunWatch::FinishTrace()
{
    return !trace_ || trace_->Finish();
}

void RunWatch::Start()
{
    sim::SetHaltObserver([this] { OnHalt(); });
    if (trace_ || report_runs_) {
        sim::ScheduleLook(sim::Now(), &RunWatch::LookAt, this);
    }
}

void RunWatch::OnConsoleByte(uint8_t byte)
{
    monitor_.OnConsoleByte(byte, sim::Now());
    const bool open = monitor_.WindowOpen();
    // The monitor only tells its present state, so a run's edges are found by comparing it with
    // the last one seen. The start falls on the tenth byte of the CONFIRMED line, the end on the
    // first byte of the line after it.
    if (open != was_open_) {
        was_open_ = open;
        if (open) {
            RunStarted();
        } else {
            RunEnded();
        }
    }
}

void RunWatch::OnPwm(const sim::PwmState& state)
{
    const bool driven = GatesDriven(state);
    if (driven != gates_driven_) {
        if (driven) {
            driven_since_ = sim::Now();
        } else {
            driven_ticks_ += sim::Now() - driven_since_;
        }
    }
    gates_driven_ = driven;
    monitor_.OnGates(gates_driven_, sim::Now());
}

bool RunWatch::GatesDriven(const sim::PwmState& pwm)
{
    for (unsigned k = 0; k < 3U; ++k) {
        if (pwm.high_driven[k] || pwm.low_driven[k] || pwm.high_gpio_on[k] || pwm.low_gpio_on[k]) {
            return true;
        }
    }
    return false;
}

uint16_t RunWatch::SensorReading() const
{
    // The reading of the true angle now, as the angle sensor quantises it, without noise.
    const double counts = sensor_zero_counts_ +
                          static_cast<double>(source_.Faults().sensor_jump_counts) -
                          motor_.MotorAngleRad() * kCountsPerTurn / (2.0 * std::numbers::pi);
    // The floor brings negative counts into one turn: a quarter turn forward from a zero of 0
    // gives -4096, which becomes 12288. The mask below turns a result that rounds up to 16384 back
    // into 0.
    const double wrapped = counts - kCountsPerTurn * std::floor(counts / kCountsPerTurn);
    return static_cast<uint16_t>(static_cast<uint32_t>(std::floor(wrapped)) & 0x3FFFU);
}

void RunWatch::LookAt(void* watch)
{
    static_cast<RunWatch*>(watch)->Look();
}

void RunWatch::Look()
{
    const sim::Ticks now = sim::Now();
    const bool driven = gates_driven_;
    if (trace_ || (report_runs_ && driven)) {
        source_.AdvanceTo(now);
    }
    if (report_runs_ && driven) {
        gated_.push_back(Sample{now, motor_.OutputAngleRad()});
    }
    if (trace_) {
        TraceRow row;
        row.at = now;
        row.motor_angle_deg = motor_.MotorAngleRad() * kRadToDeg;
        row.output_angle_deg = motor_.OutputAngleRad() * kRadToDeg;
        row.motor_speed_rpm = motor_.MotorSpeedRadS() * kRadSToRpm;
        row.output_speed_rpm = motor_.OutputSpeedRadS() * kRadSToRpm;
        row.sensor_raw = SensorReading();
        for (unsigned k = 0; k < 3U; ++k) {
            row.current_a[k] = motor_.LegCurrentA(k);
            row.compare[k] = motor_.Pwm().compare[k];
        }
        row.gates_driven = driven;
        row.bus_v = motor_.BusVolts();
        if (plant_ != nullptr) {
            row.spi_angle_raw = plant_->LastEncoderRaw();
            for (unsigned k = 0; k < 3U; ++k) {
                row.adc_counts[k] = plant_->LastAdcCounts(k);
            }
        }
        if (script_actions_) {
            row.script_actions = script_actions_();
        }
        trace_->Write(row);
        if (row_listener_) {
            row_listener_(row);
        }
    }
    sim::ScheduleLook(now + kLookTicks, &RunWatch::LookAt, this);
}

void RunWatch::OnHalt()
{
    monitor_.OnHalt(gates_driven_, sim::GatePinsDrivenLow(), sim::Now());
    if (report_runs_) {
        char line[96];
        std::snprintf(line, sizeof(line), "oryx-sim: the processor halted at %.3f ms\n",
                      sim::TicksToMs(sim::Now()));
        std::cerr << line;
    }
    if (was_open_) {
        RunEnded();  // the run ends here: no report will come
    }
}

sim::Ticks RunWatch::DrivenTicks() const
{
    return driven_ticks_ + (gates_driven_ ? sim::Now() - driven_since_ : 0U);
}

void RunWatch::RunStarted()
{
    gated_.clear();
    driven_ticks_ = 0U;
    driven_since_ = sim::Now();
    source_.AdvanceTo(sim::Now());
    start_output_angle_rad_ = motor_.OutputAngleRad();
}

void RunWatch::RunEnded()
{
    if (trace_) {
        trace_->Flush();
    }
    if (!report_runs_) {
        return;
    }
    source_.AdvanceTo(sim::Now());
    const double moved_deg = (motor_.OutputAngleRad() - start_output_angle_rad_) * kRadToDeg;
    char line[256];
    if (DrivenTicks() == 0U) {
        std::snprintf(line, sizeof(line),
                      "oryx-sim: run: gates never driven; true output moved %.3f deg\n", moved_deg);
    } else if (gated_.size() < 2U || gated_.back().at - gated_.front().at < kShortRunTicks) {
        // Too short for the looks to time it (they come every 100 us): the bridge's own
        // reports say how long, in ms.
        std::snprintf(line, sizeof(line),
                      "oryx-sim: run: gates driven %.3f ms; true output moved %.3f deg\n",
                      sim::TicksToMs(DrivenTicks()), moved_deg);
    } else {
        // The second half of the time the gates were driven.
        const Sample& first = gated_.front();
        const Sample& last = gated_.back();
        const sim::Ticks middle_at = first.at + (last.at - first.at) / 2U;
        std::size_t middle = 0;
        while (gated_[middle].at < middle_at) {
            ++middle;
        }
        const double seconds = sim::TicksToSeconds(last.at - gated_[middle].at);
        const double output_rpm =
            seconds > 0.0
                ? (last.output_angle_rad - gated_[middle].output_angle_rad) / seconds * kRadSToRpm
                : 0.0;
        std::snprintf(line, sizeof(line),
                      "oryx-sim: run: gates driven %.3f s; true output moved %.3f deg; true "
                      "output speed over the second half %.3f rpm (motor %.2f rpm)\n",
                      sim::TicksToSeconds(last.at - first.at), moved_deg, output_rpm,
                      output_rpm * motor_.GearRatio());
    }
    std::cerr << line;
}

}  // namespace bench
