// A trace from oryx-sim --trace: one row every 100 us of virtual time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct TraceRow {
    double time_s = 0.0;
    double motor_angle_deg = 0.0;   // logical, since power-up
    double output_angle_deg = 0.0;  // logical, since power-up
    double motor_speed_rpm = 0.0;
    double output_speed_rpm = 0.0;
    uint16_t sensor_raw = 0;
    double current_a[3] = {0.0, 0.0, 0.0};  // true phase currents U, V, W
    uint32_t compare[3] = {0, 0, 0};        // CCR1..CCR3 in effect
    bool gates_driven = false;
    double bus_v = 0.0;  // the bus at the bridge; 0 in a trace without that column
};

struct Trace {
    std::vector<TraceRow> rows;
    std::vector<std::string> warnings;  // "line N: ..." for rows that were skipped
};

// The largest trace read: a 2 h session at a row every 100 us.
constexpr std::size_t kMostTraceBytes = std::size_t{8} * 1024 * 1024 * 1024;

// Throws std::runtime_error if the file cannot be read, is not a trace or has no rows.
Trace ReadTrace(const std::string& path);
Trace ParseTrace(const std::string& text, const std::string& name);

}  // namespace tool
