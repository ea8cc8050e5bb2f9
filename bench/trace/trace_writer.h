// The bench's trace: one CSV row per sampling instant of true and measured quantities.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board.h"

namespace bench {

struct TraceRow {
    sim::Ticks at = 0;
    double motor_angle_deg = 0.0;   // logical, since power-up
    double output_angle_deg = 0.0;  // logical, since power-up: the output's own, past the play
    double motor_speed_rpm = 0.0;
    double output_speed_rpm = 0.0;
    uint16_t sensor_raw = 0;                // what the angle sensor reads now
    double current_a[3] = {0.0, 0.0, 0.0};  // true phase currents U, V, W, out of the legs
    uint32_t compare[3] = {0, 0, 0};        // CCR1..CCR3 in effect
    bool gates_driven = false;              // any of the six
    double bus_v = 0.0;                     // the bus at the bridge
};

class TraceWriter {
public:
    // Opens (empties) `path` and writes the header; throws std::runtime_error when the
    // file cannot be written, is a link, or is one of `keep_intact` (the program's inputs).
    explicit TraceWriter(const std::string& path, const std::vector<std::string>& keep_intact = {});
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // A row or a flush that cannot be written ends the simulation with exit code 2.
    void Write(const TraceRow& row);
    void Flush();
    // The last flush, at exit: false (and the reason on standard error) if it failed.
    bool Finish();

private:
    void Report() const;
    [[noreturn]] void Fail() const;

    std::string path_;
    std::FILE* file_;
};

}  // namespace bench
