// A trace from oryx-sim --trace: one row every 100 us of virtual time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // What the firmware was given (0 in a trace without these columns): its angle
    // reading and its phase-current conversions U, V, W [ADC counts].
    uint16_t spi_angle_raw = 0;
    uint16_t adc_counts[3] = {0, 0, 0};
    uint32_t script_actions = 0;  // the script's send, fault and clear actions done so far
    std::vector<double> watched;  // the watched variables' values (oryx-sim --watch)
};

// Gate intervals closer than this are one run (a row can fall between two PWM updates).
constexpr double kRunGapS = 0.005;

// Every run of a trace in brief, to pair each with its report: the first and last rows
// with the gates driven and the sensor's raw counts turned in between (wrapped steps
// summed, the reading's own sign).
struct RunSpan {
    double start_s = 0.0;
    double end_s = 0.0;
    int64_t raw_net_counts = 0;
};

// A trace of more runs than this is no trace of the bench (each run takes seconds).
constexpr std::size_t kMostRuns = 100000;

// One run of a trace, read a line at a time: only its rows and a margin around them are
// kept, whatever the length of the trace.
struct Trace {
    std::vector<TraceRow> rows;        // the run's rows and its margins
    std::size_t first = 0;             // index of its first row with the gates driven
    std::size_t last = 0;              // ... and of its last
    int number = 0;                    // the run's number, from 1; 0 when the trace has no such run
    int runs = 0;                      // runs in the whole trace
    std::vector<std::string> watched;  // the names of the watched columns (oryx-sim --watch)
    std::vector<RunSpan> spans;        // every run of the trace, in order
    bool has_readings = false;         // the columns of what the firmware was given
    bool has_script_actions = false;   // the script_actions column
};

// A run is at most 41 s (the longest move's time-out) and its rows 100 us apart: more
// than this many rows in one run is no trace of the bench.
constexpr std::size_t kMostRunRows = 2000000;

// Reads run `number` (from 1; 0 the last) of the trace at `path` (a file or a pipe) with
// `before_s` and `after_s` of rows around it. Rows that do not parse (or hold a value
// that is not finite, or go back in time) are skipped and named through `warn` (the
// first few, then their count). Throws std::runtime_error if the file cannot be read,
// is not a trace, has no rows, a run has more than kMostRunRows rows or there are more
// than kMostRuns runs.
Trace ReadTraceRun(const std::string& path, int number, double before_s, double after_s,
                   const std::function<void(const std::string&)>& warn);

}  // namespace tool
