#include "metrics.h"

#include <algorithm>
#include <cmath>

namespace tool {

namespace {

using nlohmann::json;

constexpr double kSettleBandDeg = 1.0;        // one output degree
constexpr double kSettleSpeedMotorRpm = 2.0;  // two motor rpm
// 30 position updates in a row at 100 Hz: the first and the last are 290 ms apart.
constexpr double kSettleHoldS = 0.290;
constexpr double kRiseLow = 0.1;
constexpr double kRiseHigh = 0.9;
constexpr double kGearRatio = 8.0;
constexpr double kRampMotorRpmPerS = 100.0;

// Halves are rounded away from zero: 1.23456 with 4 decimals gives 1.2346.
json Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Needs view.first <= view.last, as the sums are divided by the number of rows.
json AnyRun(const std::vector<TraceRow>& rows, const RunView& view)
{
    double peak = 0.0;
    double sum_squares[3] = {0.0, 0.0, 0.0};
    double longest = 0.0;
    double gated_s = 0.0;
    const std::size_t count = view.last - view.first + 1;
    for (std::size_t i = view.first; i <= view.last; ++i) {
        for (int k = 0; k < 3; ++k) {
            peak = std::max(peak, std::abs(rows[i].current_a[k]));
            sum_squares[k] += rows[i].current_a[k] * rows[i].current_a[k];
        }
        if (i > view.first) {
            const double interval = rows[i].time_s - rows[i - 1].time_s;
            longest = std::max(longest, interval);
            // An interval counts as driven by the state at its start: rows at 0.1, 0.2 and 0.4 s
            // with the gates on, on and off give 0.3 s.
            if (rows[i - 1].gates_driven) {
                gated_s += interval;
            }
        }
    }
    const double n = static_cast<double>(count);
    // The overall RMS pools the squares of three phases, hence 3n. Constant currents of 2, -1 and
    // -1 A give sqrt(6 / 3), 1.4142 A, and a peak of 2 A.
    return {
        {"peak_phase_current_a", Rounded(peak, 4)},
        {"rms_phase_current_a",
         Rounded(std::sqrt((sum_squares[0] + sum_squares[1] + sum_squares[2]) / (3.0 * n)), 4)},
        {"rms_current_a",
         {{"u", Rounded(std::sqrt(sum_squares[0] / n), 4)},
          {"v", Rounded(std::sqrt(sum_squares[1] / n), 4)},
          {"w", Rounded(std::sqrt(sum_squares[2] / n), 4)}}},
        {"longest_sample_interval_s", Rounded(longest, 6)},
        {"gates_driven_s", Rounded(gated_s, 4)},
        {"run_duration_s", Rounded(view.end_s - view.start_s, 4)},
    };
}

json Move(const std::vector<TraceRow>& rows, const RunView& view)
{
    const RunCommand& c = *view.command;
    const double target = c.value;
    const double start_deg = rows[view.first].output_angle_deg;
    auto turned = [&](std::size_t i) {
        return c.direction * (rows[i].output_angle_deg - start_deg);
    };

    std::optional<double> low_at;
    std::optional<double> high_at;
    std::optional<double> settled_at;
    std::optional<double> in_band_since;
    double peak = 0.0;
    for (std::size_t i = view.first; i <= view.last; ++i) {
        const double t = rows[i].time_s;
        const double angle = turned(i);
        peak = std::max(peak, angle);
        if (!low_at && angle >= kRiseLow * target) {
            low_at = t;
        }
        if (!high_at && angle >= kRiseHigh * target) {
            high_at = t;
        }
        const bool in_band = t >= view.active_start_s &&
                             std::abs(target - angle) <= kSettleBandDeg &&
                             std::abs(rows[i].motor_speed_rpm) < kSettleSpeedMotorRpm;
        if (!in_band) {
            in_band_since.reset();
        } else if (!in_band_since) {
            in_band_since = t;
        }
        if (!settled_at && in_band_since && t - *in_band_since >= kSettleHoldS) {
            settled_at = t;
        }
    }
    json out = {
        {"target_deg", target},
        {"rise_time_s", low_at && high_at ? Rounded(*high_at - *low_at, 4) : json(nullptr)},
        {"rise_start_s",
         low_at && high_at ? Rounded(*low_at - view.active_start_s, 4) : json(nullptr)},
        {"settle_time_s",
         settled_at ? Rounded(*settled_at - view.active_start_s, 4) : json(nullptr)},
        {"overshoot_deg", Rounded(std::max(0.0, peak - target), 3)},
        {"final_error_deg", Rounded(target - turned(view.last), 3)},
        {"settle_band_deg", kSettleBandDeg},
        {"settle_speed_motor_rpm", kSettleSpeedMotorRpm},
        {"settle_hold_s", kSettleHoldS},
    };
    return out;
}

json Speed(const std::vector<TraceRow>& rows, const RunView& view)
{
    const RunCommand& c = *view.command;
    // The ramp reaches the command's speed at 100 motor rpm/s; the steady window is the
    // second half of the active stage, or what of it comes after the ramp.
    const double ramp_end = view.active_start_s + c.value * kGearRatio / kRampMotorRpmPerS;
    const double middle = view.active_start_s + (view.end_s - view.active_start_s) / 2.0;
    const double from = std::max(middle, ramp_end);
    json out = {{"target_output_rpm", c.value},
                {"ramp_end_s", Rounded(ramp_end - view.active_start_s, 4)},
                {"steady", false}};
    if (view.end_s <= ramp_end) {
        return out;  // ended before its ramp: no steady speed to judge
    }
    double sum = 0.0;
    double sum_squares = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    std::size_t n = 0;
    for (std::size_t i = view.first; i <= view.last; ++i) {
        if (rows[i].time_s < from) {
            continue;
        }
        const double speed = c.direction * rows[i].output_speed_rpm;
        lowest = n == 0 ? speed : std::min(lowest, speed);
        highest = n == 0 ? speed : std::max(highest, speed);
        sum += speed;
        sum_squares += speed * speed;
        ++n;
    }
    if (n == 0) {
        return out;
    }
    const double mean = sum / static_cast<double>(n);
    const double variance = std::max(0.0, sum_squares / static_cast<double>(n) - mean * mean);
    out["steady"] = true;
    out["steady_from_s"] = Rounded(from - view.active_start_s, 4);
    out["steady_samples"] = n;
    out["mean_output_rpm"] = Rounded(mean, 4);
    out["steady_error_rpm"] = Rounded(c.value - mean, 4);
    out["steady_error_percent"] = Rounded(100.0 * (c.value - mean) / c.value, 3);
    out["ripple_rms_rpm"] = Rounded(std::sqrt(variance), 4);
    out["ripple_peak_to_peak_rpm"] = Rounded(highest - lowest, 4);
    return out;
}

}  // namespace

json RunMetrics(const Trace& trace, const RunView& view)
{
    const auto& rows = trace.rows;
    json out = {
        {"run", view.number},
        {"runs_in_trace", view.runs_in_trace},
        {"start_s", Rounded(view.start_s, 6)},
        {"active_start_s", Rounded(view.active_start_s, 6)},
        {"end_s", Rounded(view.end_s, 6)},
        {"command", view.command ? json(view.command->text) : json(nullptr)},
        {"any", AnyRun(rows, view)},
    };
    if (view.command && view.command->position) {
        out["move"] = Move(rows, view);
    } else if (view.command) {
        out["speed"] = Speed(rows, view);
    }
    if (view.report.is_object()) {
        json report = {{"reason", view.report.value("reason", "")},
                       {"result", view.report.value("result", "")}};
        // In the command's frame, as the trace's figures: the report's own values are in
        // the logical (output error) and the sensor's (average speed) sign.
        const double direction = view.command ? view.command->direction : 1.0;
        if (view.report.contains("position")) {
            const auto& p = view.report["position"];
            report["settled"] = p["settled"].get<uint64_t>() == 1;
            report["settle_time_s"] = p["settle_control"].get<double>() / 5000.0;
            report["final_error_deg"] = direction * p["output_error_mdeg"].get<double>() / 1000.0;
        }
        if (view.report.contains("speed")) {
            report["whole_run_average_output_rpm"] =
                -direction * view.report["speed"]["average_motor_rpm_x10"].get<double>() / 80.0;
        }
        out["report"] = report;
    }
    return out;
}

}  // namespace tool
