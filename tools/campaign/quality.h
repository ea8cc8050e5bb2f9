// A run's quality figures, as `oryx metrics` gives them from the run's trace: for a move
// its settle time, overshoot and final error, for a speed run its steady speed error and
// ripple.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace campaign {

enum Figure : unsigned {
    kSettleTime,
    kOvershoot,
    kFinalError,
    kSteadyError,
    kRipple,
    kFigureCount,
};

struct FigureInfo {
    const char* name;  // as oryx metrics names it
    const char* what;  // for the table's heading
    bool move;         // of a move, else of a speed run
};

inline constexpr std::array<FigureInfo, kFigureCount> kFigures = {{
    {"settle_time_s", "settle time [s]", true},
    {"overshoot_deg", "overshoot [output deg]", true},
    {"final_error_deg", "final error [output deg]", true},
    {"steady_error_rpm", "steady speed error [output rpm]", false},
    {"ripple_rms_rpm", "speed ripple, RMS [output rpm]", false},
}};

// Each absent where the run has none (a move that never settled has no settle time).
using Figures = std::array<std::optional<double>, kFigureCount>;

// The figures of one run's `oryx metrics` JSON.
Figures FiguresOf(const nlohmann::json& metrics);

}  // namespace campaign
