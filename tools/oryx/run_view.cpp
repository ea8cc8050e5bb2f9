#include "run_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "console_log.h"
#include "escapes.h"
#include "report_parser.h"
#include "vector/angle.h"

namespace tool {

namespace {

constexpr double kZeroStageS = 0.050;  // 250 control steps at 5 kHz with zero current
constexpr double kCountsPerTurn = VECTOR_ENC14_COUNTS;
constexpr double kGearRatio = 8.0;
constexpr double kSpeedWindowS = 0.010;  // 50 control steps of 200 us
constexpr double kRampMotorRpmPerS = 100.0;

// The log's runs whose gates came on (a run refused or failed before sampling has none).
// Their count, and the record of run `number` (1-based) among them.
struct GatedReports {
    int count = 0;
    nlohmann::json wanted;
};

GatedReports ReadGatedReports(const std::string& log_path, int number)
{
    GatedReports found;
    LogParser parser(
        [&found, number](nlohmann::json&& record) {
            if (record["type"] == "run" && record.contains("log") &&
                record["log"]["adc_samples"].get<uint64_t>() > 0 && ++found.count == number) {
                found.wanted = std::move(record);
            }
        },
        [](nlohmann::json&&) {});
    ReadConsoleLog(log_path, [&parser](LogLine&& line) { parser.Take(line); });
    parser.Finish();
    return found;
}

}  // namespace

std::optional<RunCommand> ParseCommand(const std::string& text)
{
    if (text.size() < 2 || text.size() > 4) {
        return std::nullopt;
    }
    RunCommand command;
    switch (text[0]) {
        case 'A':
            break;
        case 'B':
            command.direction = -1;
            break;
        case 'F':
            command.position = false;
            break;
        case 'R':
            command.position = false;
            command.direction = -1;
            break;
        default:
            return std::nullopt;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        command.value = command.value * 10 + (text[i] - '0');
    }
    const int limit = command.position ? 360 : 75;
    if (command.value < 1 || command.value > limit) {
        return std::nullopt;
    }
    command.text = text;
    return command;
}

RunView SelectRun(const Trace& trace, int number, const std::string& log_path,
                  const std::string& command)
{
    if (trace.runs == 0) {
        throw std::runtime_error("the trace has no run: the gates were never driven");
    }
    const int count = trace.runs;
    if (number < 0 || number > count || trace.number == 0) {
        throw std::runtime_error("the trace has " + std::to_string(count) +
                                 " run(s); there is no run " + std::to_string(number));
    }
    RunView view;
    view.number = trace.number;
    view.runs_in_trace = count;
    view.first = trace.first;
    view.last = trace.last;
    view.start_s = trace.rows[trace.first].time_s;
    view.end_s = trace.rows[trace.last].time_s;
    view.active_start_s = std::min(view.start_s + kZeroStageS, view.end_s);
    view.report = nullptr;

    if (!log_path.empty()) {
        GatedReports reports = ReadGatedReports(log_path, view.number);
        if (reports.count != count) {
            throw std::runtime_error(log_path + " reports " + std::to_string(reports.count) +
                                     " run(s) with the gates driven, the trace shows " +
                                     std::to_string(count) + ": they are not of the same session");
        }
        view.report = std::move(reports.wanted);
        if (view.report["command"].is_string()) {
            view.command = ParseCommand(view.report["command"].get<std::string>());
        }
    }
    if (!command.empty()) {
        view.command = ParseCommand(command);
        if (!view.command) {
            throw std::runtime_error(script::Quoted(command) +
                                     " is not a command (A1..A360, B1..B360, F1..F75, R1..R75)");
        }
    }
    return view;
}

double IqAmps(const TraceRow& row)
{
    // The firmware's own electrical angle of the reading.
    const double theta =
        2.0 * std::numbers::pi * Vector_ElectricalAngle(row.sensor_raw) / kCountsPerTurn;
    const double i_alpha = row.current_a[0];
    const double i_beta = (row.current_a[0] + 2.0 * row.current_a[1]) / std::sqrt(3.0);
    return -i_alpha * std::sin(theta) + i_beta * std::cos(theta);
}

std::vector<double> MeasuredOutputRpm(const std::vector<TraceRow>& rows)
{
    // Cumulative logical counts (the reading decreases for forward motion).
    std::vector<double> counts(rows.size(), 0.0);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        counts[i] = counts[i - 1] + Vector_WrappedDelta(rows[i - 1].sensor_raw, rows[i].sensor_raw);
    }
    std::vector<double> rpm(rows.size(), 0.0);
    std::size_t back = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        while (rows[i].time_s - rows[back].time_s > kSpeedWindowS + 1e-9) {
            ++back;
        }
        const double span_s = rows[i].time_s - rows[back].time_s;
        if (span_s > 0.0) {
            rpm[i] = (counts[i] - counts[back]) / kCountsPerTurn / span_s * 60.0 / kGearRatio;
        }
    }
    return rpm;
}

double ReferenceAt(const RunView& view, double t)
{
    if (!view.command || t < view.active_start_s) {
        return 0.0;
    }
    const RunCommand& c = *view.command;
    if (c.position) {
        return c.direction * static_cast<double>(c.value);
    }
    const double ramp = (t - view.active_start_s) * kRampMotorRpmPerS / kGearRatio;
    return c.direction * std::min(ramp, static_cast<double>(c.value));
}

}  // namespace tool
