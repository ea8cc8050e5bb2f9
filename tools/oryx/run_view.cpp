#include "run_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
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

// A report and its run of the trace agree on the time the gates were driven within
// this: the trace's rows are 100 us apart and the report counts from its first control
// step to its last (1869.144 ms of a move against 1869.0 ms between its first and last
// gated rows).
constexpr double kPairToleranceS = 0.0003;
// Motion of fewer raw counts than this (about 4 motor degrees) has no direction to
// compare.
constexpr int64_t kLeastDirectedCounts = 200;

// What pairs a report with its run of the trace.
struct ReportBrief {
    int line = 0;
    std::string command;  // "" when the log has no CONFIRMED line for it
    std::string mode;
    double duration_s = 0.0;
    int64_t raw_net_counts = 0;
};

// The log's runs whose gates came on (a run refused or failed before sampling has none):
// each in brief, and the record of run `number` (1-based) among them.
struct GatedReports {
    std::vector<ReportBrief> briefs;
    nlohmann::json wanted;
    std::optional<std::array<double, 3>> zero;         // the last ZERO PASS so far
    std::optional<std::array<double, 3>> wanted_zero;  // ... before the wanted run
};

GatedReports ReadGatedReports(const std::string& log_path, int number)
{
    GatedReports found;
    LogParser parser(
        [&found, number](nlohmann::json&& record) {
            if (record["type"] == "zero" && record.contains("offsets")) {
                const auto& o = record["offsets"];
                found.zero = {o["u"].get<double>(), o["v"].get<double>(), o["w"].get<double>()};
                return;
            }
            if (record["type"] != "run" || !record.contains("log") ||
                record["log"]["adc_samples"].get<uint64_t>() == 0) {
                return;
            }
            if (found.briefs.size() >= kMostRuns) {
                throw std::runtime_error("more than " + std::to_string(kMostRuns) +
                                         " runs: not a log of the bench");
            }
            found.briefs.push_back(
                {record["line"].get<int>(),
                 record["command"].is_string() ? record["command"].get<std::string>() : "",
                 record.value("mode", ""), record["log"]["duration_us"].get<double>() * 1e-6,
                 record["log"]["raw_net_counts"].get<int64_t>()});
            if (static_cast<int>(found.briefs.size()) == number) {
                found.wanted = std::move(record);
                found.wanted_zero = found.zero;
            }
        },
        [](nlohmann::json&&) {});
    ReadConsoleLog(log_path, [&parser](LogLine&& line) { parser.Take(line); });
    parser.Finish();
    return found;
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f s", s);
    return text;
}

const char* Direction(int64_t raw_net_counts)
{
    // The reading decreases for logical forward.
    return raw_net_counts < 0 ? "forward" : "reverse";
}

// Why report `brief` is not of run `span` of the trace, or "" when they pair.
std::string Mismatch(const RunSpan& span, const ReportBrief& brief)
{
    const double gated_s = span.end_s - span.start_s;
    if (std::abs(brief.duration_s - gated_s) > kPairToleranceS) {
        return "the gates were driven " + Seconds(gated_s) + " in the trace, " +
               Seconds(brief.duration_s) + " in the report";
    }
    const bool both_moved = std::abs(span.raw_net_counts) >= kLeastDirectedCounts &&
                            std::abs(brief.raw_net_counts) >= kLeastDirectedCounts;
    if (both_moved && (span.raw_net_counts < 0) != (brief.raw_net_counts < 0)) {
        return std::string("the rotor turned ") + Direction(span.raw_net_counts) +
               " in the trace, " + Direction(brief.raw_net_counts) + " in the report";
    }
    return "";
}

// Throws unless every report of the log pairs with its run of the trace, in order.
void CheckPairs(const std::string& log_path, const Trace& trace, const GatedReports& reports)
{
    const std::size_t count = trace.spans.size();
    if (reports.briefs.size() != count) {
        throw std::runtime_error(log_path + " reports " + std::to_string(reports.briefs.size()) +
                                 " run(s) with the gates driven, the trace shows " +
                                 std::to_string(count) + ": they are not of the same session");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const ReportBrief& brief = reports.briefs[i];
        const std::string why = Mismatch(trace.spans[i], brief);
        if (!why.empty()) {
            throw std::runtime_error("run " + std::to_string(i + 1) + " differs: " + why + " (" +
                                     (brief.command.empty() ? brief.mode : brief.command) + ", " +
                                     log_path + " line " + std::to_string(brief.line) +
                                     "): the trace and the log are not of the same session");
        }
    }
}

}  // namespace

std::optional<RunCommand> ParseCommand(const std::string& text)
{
    // One letter and one to three digits, so the value stays below 1000 and cannot overflow.
    // Leading zeros pass ("A007" is 7), while "A0" fails the range check below.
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
        CheckPairs(log_path, trace, reports);
        view.report = std::move(reports.wanted);
        view.adc_zero = reports.wanted_zero;
        if (view.report["command"].is_string()) {
            view.command = ParseCommand(view.report["command"].get<std::string>());
        }
    }
    if (!command.empty()) {
        const std::optional<RunCommand> named = ParseCommand(command);
        if (!named) {
            throw std::runtime_error(script::Quoted(command) +
                                     " is not a command (A1..A360, B1..B360, F1..F75, R1..R75)");
        }
        // The log's command wins over none; a different mode or direction is another run.
        if (view.command && (view.command->position != named->position ||
                             view.command->direction != named->direction)) {
            throw std::runtime_error("--command " + named->text + " is not run " +
                                     std::to_string(view.number) + " of " + log_path + " (" +
                                     view.command->text + ")");
        }
        view.command = named;
    }
    return view;
}

RotorAmps RotorFrameAmps(const TraceRow& row)
{
    // The firmware's own electrical angle of the reading.
    const double theta =
        2.0 * std::numbers::pi * Vector_ElectricalAngle(row.sensor_raw) / kCountsPerTurn;
    const double i_alpha = row.current_a[0];
    const double i_beta = (row.current_a[0] + 2.0 * row.current_a[1]) / std::sqrt(3.0);
    return {i_alpha * std::cos(theta) + i_beta * std::sin(theta),
            -i_alpha * std::sin(theta) + i_beta * std::cos(theta)};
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
        // The small tolerance keeps a row exactly 10 ms back inside the window despite rounding.
        // The loop ends at row i at the latest, where the difference is zero.
        while (rows[i].time_s - rows[back].time_s > kSpeedWindowS + 1e-9) {
            ++back;
        }
        const double span_s = rows[i].time_s - rows[back].time_s;
        // The first row has no span and keeps speed 0; until 10 ms have passed the window is
        // simply shorter. An eighth of a motor turn in 10 ms gives 750 motor rpm, or 93.75 output
        // rpm.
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
    if (t > view.end_s) {
        return std::numeric_limits<double>::quiet_NaN();  // no command once the run is over
    }
    const RunCommand& c = *view.command;
    if (c.position) {
        return c.direction * static_cast<double>(c.value);
    }
    const double ramp = (t - view.active_start_s) * kRampMotorRpmPerS / kGearRatio;
    return c.direction * std::min(ramp, static_cast<double>(c.value));
}

}  // namespace tool
