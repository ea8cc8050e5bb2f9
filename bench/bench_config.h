// Bench parameters: built-in defaults, optionally replaced by a TOML file.
#pragma once

#include <string>

#include "motor/motor_params.h"
#include "plant/sensor_params.h"

namespace bench {

struct BenchConfig {
    // [board]
    bool pb12_high = true;  // over-current line at power-up: high = healthy

    // [motor], [inverter], [drivetrain], [simulation]
    MotorParams motor;

    // [sensors]
    SensorParams sensors;
};

// Reads `path` (a file or a pipe, within a bound) over the defaults; throws
// std::runtime_error naming the file and the reason (unknown
// keys included, so a misspelt parameter is not silently ignored).
BenchConfig LoadBenchConfig(const std::string& path);

}  // namespace bench
