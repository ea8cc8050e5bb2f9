// The bench's trace: one CSV row per sampling instant of true and measured quantities.
// Its columns, in order, are those of kTraceColumns (trace_writer.cpp): a new column is
// a field here and a line there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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
    uint16_t sensor_raw = 0;  // the true angle now as the sensor's counts: no noise, no lag
    double current_a[3] = {0.0, 0.0, 0.0};  // true phase currents U, V, W, out of the legs
    uint32_t compare[3] = {0, 0, 0};        // CCR1..CCR3 in effect
    bool gates_driven = false;              // any of the six
    double bus_v = 0.0;                     // the bus at the bridge
    // What the firmware was given: the angle sensor's answer to its last SPI exchange and
    // the phase currents U, V, W as the ADC's last injected sequence converted them.
    uint16_t spi_angle_raw = 0;
    uint16_t adc_counts[3] = {0, 0, 0};
    // The script's send, fault and clear actions done so far (0 without a script): those
    // counted here and not in the previous row were done since that row.
    uint32_t script_actions = 0;
};

class TraceWriter {
public:
    // Opens (empties) `path` and writes the header; throws std::runtime_error when the
    // file cannot be written, is a link, or is one of `keep_intact` (the program's inputs).
    // `extra_columns`: names of columns after the bench's own, whose values SetExtraValues
    // gives (the image's watched variables).
    explicit TraceWriter(const std::string& path, const std::vector<std::string>& keep_intact = {},
                         const std::vector<std::string>& extra_columns = {});
    ~TraceWriter();
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // A row or a flush that cannot be written ends the simulation with exit code 2.
    void Write(const TraceRow& row);
    // Appends the extra columns' values to each row: ",v1,v2,...".
    void SetExtraValues(std::function<void(std::string& values)> values)
    {
        extra_values_ = std::move(values);
    }
    void Flush();
    // The last flush, at exit: false (and the reason on standard error) if it failed.
    bool Finish();

private:
    void Report() const;
    [[noreturn]] void Fail() const;

    std::string path_;
    std::FILE* file_;
    std::function<void(std::string&)> extra_values_;
    std::string extra_;  // the row's extra values, kept for its buffer
};

}  // namespace bench
