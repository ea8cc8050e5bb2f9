#include "plot_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "vector/angle.h"

namespace tool {

namespace {

constexpr std::size_t kMostRows = 30000;
// Id and Iq are averaged over 1 ms of 100 us rows, over 10 ms on a long window.
constexpr std::size_t kIqMeanRows = 10;
constexpr std::size_t kLongRunIqMeanRows = 100;
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// The readings are drawn up to a control step after the run's last gated row: the
// sample that ended it.
constexpr double kReadingAfterEndS = 0.0002;
// Far below the trace's 0.1 ms rows, far above the rounding of their times.
constexpr double kTimeRoundingS = 1e-9;

// The first and last of `rows` from `from` to `to` seconds after `start_s`; nullopt if
// none is. A row at the window's edge is in it, whatever the rounding of its time.
std::optional<std::pair<std::size_t, std::size_t>> RowsIn(const std::vector<TraceRow>& rows,
                                                          double start_s, double from, double to)
{
    const auto inside = [&](const TraceRow& r) {
        const double t = r.time_s - start_s;
        return t >= from - kTimeRoundingS && t <= to + kTimeRoundingS;
    };
    const auto first = std::find_if(rows.begin(), rows.end(), inside);
    if (first == rows.end()) {
        return std::nullopt;
    }
    std::size_t last = static_cast<std::size_t>(first - rows.begin());
    while (last + 1 < rows.size() && inside(rows[last + 1])) {
        ++last;
    }
    return std::pair{static_cast<std::size_t>(first - rows.begin()), last};
}

// Id and Iq in the firmware's rotor frame, each row the mean of the `mean_rows` up to it.
std::vector<RotorAmps> RotorMeans(const std::vector<TraceRow>& rows, std::size_t mean_rows)
{
    std::vector<RotorAmps> means(rows.size());
    RotorAmps sum;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RotorAmps now = RotorFrameAmps(rows[i]);
        sum.d += now.d;
        sum.q += now.q;
        if (i >= mean_rows) {
            const RotorAmps old = RotorFrameAmps(rows[i - mean_rows]);
            sum.d -= old.d;
            sum.q -= old.q;
        }
        const double n = static_cast<double>(std::min(i + 1, mean_rows));
        means[i] = {sum.d / n, sum.q / n};
    }
    return means;
}

// A row before the first conversion holds zeros: no readings yet.
bool HasReadings(const TraceRow& row)
{
    return row.adc_counts[0] != 0U || row.adc_counts[1] != 0U || row.adc_counts[2] != 0U;
}

// Between runs the firmware converts nothing and reads no angle, and the run's first
// row may still hold the last run's: a row's readings are the run's from its second row
// (a conversion every 50 us) to a control step after its last (the sample that ended
// it).
bool InRunReadings(const TraceRow& row, const RunView& view)
{
    return row.time_s > view.start_s && row.time_s <= view.end_s + kReadingAfterEndS;
}

double SensedAmps(const TraceRow& row, const std::array<double, 3>& zero, int k)
{
    return (zero[static_cast<std::size_t>(k)] - row.adc_counts[k]) * kAmpsPerCount;
}

}  // namespace

Window ChooseWindow(const Trace& trace, const RunView& view, const PlotRequest& request)
{
    const auto& rows = trace.rows;
    Window w;
    w.from = request.from_s.value_or(-kBeforeRunS);
    w.to = request.to_s.value_or(view.end_s - view.start_s + kAfterRunS);
    const auto span = RowsIn(rows, view.start_s, w.from, w.to);
    if (!span) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "the window %g..%g s holds no row of run %d (its rows span %.4f..%.4f s "
                      "from the gates coming on)",
                      w.from, w.to, view.number, rows.front().time_s - view.start_s,
                      rows.back().time_s - view.start_s);
        throw std::runtime_error(text);
    }
    w.first = span->first;
    w.last = span->second;
    w.stride = std::max<std::size_t>(1, (w.last - w.first + 1) / kMostRows + 1);
    w.phases = w.to - w.from <= kLongestPhasePlotS + kBeforeRunS + kAfterRunS;
    return w;
}

std::string PlotNumber(double value)
{
    if (!std::isfinite(value)) {
        return "NaN";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

std::string RunData(const Trace& trace, const RunView& view, const Window& w,
                    const std::array<double, 3>& zero)
{
    const auto& rows = trace.rows;
    const std::vector<double> measured = MeasuredOutputRpm(rows);
    const std::vector<RotorAmps> rotor =
        RotorMeans(rows, w.phases ? kIqMeanRows : kLongRunIqMeanRows);
    const double start_deg = rows[view.first].output_angle_deg;
    std::string out;
    for (std::size_t i = w.first; i <= w.last; i += w.stride) {
        const TraceRow& r = rows[i];
        const auto has = [&](const TraceRow& row) {
            return trace.has_readings && HasReadings(row) && InRunReadings(row, view);
        };
        const bool readings = has(r);
        // The largest sensed phase over the rows this point stands for: a one-row spike
        // that trips the protection is not lost to the stride.
        double largest = readings ? 0.0 : kNoValue;
        for (std::size_t j = i; readings && j < std::min(i + w.stride, w.last + 1); ++j) {
            for (int k = 0; k < 3 && has(rows[j]); ++k) {
                largest = std::max(largest, std::abs(SensedAmps(rows[j], zero, k)));
            }
        }
        const double values[] = {
            r.time_s - view.start_s,
            r.output_angle_deg - start_deg,
            ReferenceAt(view, r.time_s),
            r.output_speed_rpm,
            measured[i],
            r.current_a[0],
            r.current_a[1],
            r.current_a[2],
            rotor[i].q,
            static_cast<double>(r.compare[0]),
            static_cast<double>(r.compare[1]),
            static_cast<double>(r.compare[2]),
            r.gates_driven ? 1.0 : 0.0,
            rotor[i].d,
            readings ? SensedAmps(r, zero, 0) : kNoValue,
            readings ? SensedAmps(r, zero, 1) : kNoValue,
            readings ? SensedAmps(r, zero, 2) : kNoValue,
            largest,
            readings ? static_cast<double>(Vector_WrappedDelta(r.spi_angle_raw, r.sensor_raw))
                     : kNoValue,
        };
        const char* separator = "";
        for (const double value : values) {
            out += separator + PlotNumber(value);
            separator = " ";
        }
        for (const double value : r.watched) {
            out += " " + PlotNumber(value);
        }
        out += "\n";
    }
    return out;
}

std::optional<SensedPeak> PeakSensed(const Trace& trace, const RunView& view, const Window& w,
                                     const std::array<double, 3>& zero)
{
    std::optional<SensedPeak> peak;
    for (std::size_t i = w.first; trace.has_readings && i <= w.last; ++i) {
        const TraceRow& r = trace.rows[i];
        if (!HasReadings(r) || !InRunReadings(r, view)) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const double amps = SensedAmps(r, zero, k);
            if (!peak || std::abs(amps) > std::abs(peak->amps)) {
                peak = SensedPeak{r.time_s - view.start_s, amps, k};
            }
        }
    }
    return peak;
}

std::string CompareData(const CompareRun& compare, const Window& w)
{
    const auto& rows = compare.trace->rows;
    const RunView& view = compare.view;
    const std::vector<RotorAmps> rotor =
        RotorMeans(rows, w.phases ? kIqMeanRows : kLongRunIqMeanRows);
    const double start_deg = rows[view.first].output_angle_deg;
    std::string out;
    const auto span = RowsIn(rows, view.start_s, w.from, w.to);
    for (std::size_t i = span ? span->first : 1; span && i <= span->second; i += w.stride) {
        out += PlotNumber(rows[i].time_s - view.start_s) + " " +
               PlotNumber(rows[i].output_angle_deg - start_deg) + " " +
               PlotNumber(rows[i].output_speed_rpm) + " " + PlotNumber(rotor[i].q) + " " +
               PlotNumber(rotor[i].d) + "\n";
    }
    return out;
}

}  // namespace tool
