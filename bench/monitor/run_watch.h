// What the bench watches around the firmware: the six gate signals against the
// confirmed-run window (the safety monitor), the trace rows, and in script runs a line
// per run on standard error with what the motor truly did.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/gate_monitor.h"
#include "motor/motor_source.h"
#include "plant/bench_plant.h"
#include "sim/plant.h"
#include "trace/trace_writer.h"

namespace bench {

class RunWatch {
public:
    // `trace_path` empty: no trace; the trace never replaces a file of `keep_intact`. A
    // safety violation is reported on standard error and ends the simulation with exit
    // code 4.
    // `trace_columns`: extra trace columns, whose values SetTraceValues gives.
    RunWatch(MotorSource& source, double sensor_zero_counts, const std::string& trace_path,
             bool report_runs, const std::vector<std::string>& keep_intact = {},
             const std::vector<std::string>& trace_columns = {});
    ~RunWatch();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // Every console byte as it reaches the bench.
    void OnConsoleByte(uint8_t byte);
    // Schedules the periodic look at the bench, every 100 us (a trace row at least twice
    // per 200 us control period) when there is a trace or runs are reported. The gate
    // signals need no look: the timer reports every change of them, and the board the
    // processor's halt.
    void Start();
    // The plant whose last readings the trace shows as what the firmware was given.
    void TracePlant(const BenchPlant& plant) { plant_ = &plant; }
    // The count of the script's actions done so far, for the trace (none: 0).
    void TraceScript(std::function<uint32_t()> actions_done)
    {
        script_actions_ = std::move(actions_done);
    }
    void SetTraceValues(std::function<void(std::string& values)> values)
    {
        if (trace_) {
            trace_->SetExtraValues(std::move(values));
        }
    }
    // Called with each trace row once it is written (the live view's plots).
    void SetRowListener(std::function<void(const TraceRow& row)> listener)
    {
        row_listener_ = std::move(listener);
    }
    // The trace's last flush at exit: false if it could not be written.
    bool FinishTrace();

    static constexpr int kExitSafetyViolation = 4;

private:
    void OnPwm(const sim::PwmState& state);
    static void LookAt(void* watch);  // the look of the RunWatch `watch`
    void Look();
    // Any of the six gate signals: following the timer, or a pin driven high as a plain
    // output.
    static bool GatesDriven(const sim::PwmState& pwm);
    uint16_t SensorReading() const;
    sim::Ticks DrivenTicks() const;  // in the run so far
    void RunStarted();
    void RunEnded();
    void OnHalt();

    MotorSource& source_;
    Motor& motor_;
    double sensor_zero_counts_;
    bool report_runs_;
    GateMonitor monitor_;
    std::unique_ptr<TraceWriter> trace_;
    const BenchPlant* plant_ = nullptr;
    std::function<uint32_t()> script_actions_;
    std::function<void(const TraceRow&)> row_listener_;
    bool gates_driven_ = false;  // GatesDriven of the bridge's last report
    bool was_open_ = false;

    // The run in progress: output angle at each look while the gates are driven.
    struct Sample {
        sim::Ticks at;
        double output_angle_rad;
    };
    std::vector<Sample> gated_;
    // How long the gates were driven in the run, from the bridge's reports.
    sim::Ticks driven_ticks_ = 0U;
    sim::Ticks driven_since_ = 0U;  // when they were last driven, while they are
    double start_output_angle_rad_ = 0.0;
};

}  // namespace bench
