#include "trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "input_file.h"
#include "vector/angle.h"

namespace tool {

namespace {

constexpr std::string_view kHeader =
    "time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,"
    "i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven";
// Traces since the bench models its supply have the bus voltage next; later columns
// (what the firmware was given, ...) follow it.
constexpr std::string_view kBusColumn = ",bus_v";
constexpr std::size_t kColumns = 13;
constexpr std::size_t kMostColumns = kColumns + 1;
constexpr std::size_t kColumnLimit = 64;  // a header of more columns is not a trace

template <typename T>
bool ReadField(std::string_view field, T& value)
{
    // from_chars skips no blanks, and the end check demands that the whole field is used, so
    // "12x", " 12" and an empty field all fail.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

// The bench's own columns after the bus voltage (what the firmware was given, the
// script's progress); any other column there is a watched variable of the image
// (oryx-sim --watch).
enum class BenchColumn { kSpiAngle, kAdcU, kAdcV, kAdcW, kScriptActions };
constexpr std::pair<std::string_view, BenchColumn> kBenchColumnsAfterBus[] = {
    {"spi_angle_raw", BenchColumn::kSpiAngle},
    {"adc_u", BenchColumn::kAdcU},
    {"adc_v", BenchColumn::kAdcV},
    {"adc_w", BenchColumn::kAdcW},
    {"script_actions", BenchColumn::kScriptActions},
};

// Where a column after bus_v goes: a bench column or the index of a watched variable.
struct ColumnSlot {
    bool bench = false;
    BenchColumn column = BenchColumn::kSpiAngle;
    std::size_t watched = 0;
};

// Of the columns after bus_v (`rest`, as HeaderColumns accepted it), in order: where
// each goes, the watched ones' names appended to `names`.
std::vector<ColumnSlot> AfterBusColumns(std::string_view rest, std::vector<std::string>& names)
{
    std::vector<ColumnSlot> slots;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the comma
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        const auto* known =
            std::find_if(std::begin(kBenchColumnsAfterBus), std::end(kBenchColumnsAfterBus),
                         [name](const auto& column) { return column.first == name; });
        if (known != std::end(kBenchColumnsAfterBus)) {
            slots.push_back({true, known->second, 0});
        } else {
            slots.push_back({false, BenchColumn::kSpiAngle, names.size()});
            names.emplace_back(name);
        }
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma);
    }
    return slots;
}

// A bench column's cell into its field of `row`; false if it is no count of its range.
bool ReadBenchCell(std::string_view field, BenchColumn column, TraceRow& row)
{
    uint32_t value = 0;
    if (!ReadField(field, value)) {
        return false;
    }
    switch (column) {
        case BenchColumn::kSpiAngle:
            row.spi_angle_raw = static_cast<uint16_t>(value);
            return value <= 0x3FFFU;
        case BenchColumn::kAdcU:
        case BenchColumn::kAdcV:
        case BenchColumn::kAdcW:
            row.adc_counts[static_cast<int>(column) - static_cast<int>(BenchColumn::kAdcU)] =
                static_cast<uint16_t>(value);
            return value <= 0xFFFU;
        case BenchColumn::kScriptActions:
            row.script_actions = value;
            return true;
    }
    return false;
}

// The number of columns of a trace header, 0 if it is not one.
std::size_t HeaderColumns(std::string_view line)
{
    if (line == kHeader) {
        return kColumns;
    }
    if (line.substr(0, kHeader.size()) != kHeader ||
        line.substr(kHeader.size(), kBusColumn.size()) != kBusColumn) {
        return 0;
    }
    const std::string_view rest = line.substr(kHeader.size() + kBusColumn.size());
    if (rest.empty()) {
        return kMostColumns;
    }
    if (rest.front() != ',' || rest.size() == 1U || rest.back() == ',' ||
        rest.find(",,") != std::string_view::npos) {
        return 0;
    }
    const auto extra = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ','));
    return kMostColumns + extra <= kColumnLimit ? kMostColumns + extra : 0;
}

bool ParseRow(std::string_view line, std::size_t columns, const std::vector<ColumnSlot>& slots,
              std::size_t watched, TraceRow& row)
{
    row.watched.assign(watched, 0.0);
    std::string_view fields[kMostColumns];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < columns) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
        if (count < kMostColumns) {
            fields[count] = field;
        } else if (const ColumnSlot& slot = slots[count - kMostColumns];
                   slot.bench ? !ReadBenchCell(field, slot.column, row)
                              : !ReadField(field, row.watched[slot.watched])) {
            return false;
        }
        ++count;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (count != columns || line.find(',', start) != std::string_view::npos) {
        return false;
    }
    unsigned gates = 0;
    unsigned raw = 0;
    const bool ok =
        ReadField(fields[0], row.time_s) && ReadField(fields[1], row.motor_angle_deg) &&
        ReadField(fields[2], row.output_angle_deg) && ReadField(fields[3], row.motor_speed_rpm) &&
        ReadField(fields[4], row.output_speed_rpm) && ReadField(fields[5], raw) &&
        ReadField(fields[6], row.current_a[0]) && ReadField(fields[7], row.current_a[1]) &&
        ReadField(fields[8], row.current_a[2]) && ReadField(fields[9], row.compare[0]) &&
        ReadField(fields[10], row.compare[1]) && ReadField(fields[11], row.compare[2]) &&
        ReadField(fields[12], gates) && (columns == kColumns || ReadField(fields[13], row.bus_v));
    if (!ok || raw > 0x3FFFU || gates > 1U) {
        return false;
    }
    for (const double value :
         {row.time_s, row.motor_angle_deg, row.output_angle_deg, row.motor_speed_rpm,
          row.output_speed_rpm, row.current_a[0], row.current_a[1], row.current_a[2], row.bus_v}) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    for (const double value : row.watched) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    row.sensor_raw = static_cast<uint16_t>(raw);
    row.gates_driven = gates == 1U;
    return true;
}

// The rows as they come, a run kept while the trace goes on: the rows of the last
// `before` seconds wait in `recent_` until the gates come on.
class RunKeeper {
public:
    RunKeeper(int number, double before_s, double after_s)
        : number_(number), before_s_(before_s), after_s_(after_s)
    {
    }

    void Take(const TraceRow& row)
    {
        const bool same_run =
            runs_ > 0 && row.gates_driven && row.time_s - last_gated_s_ <= kRunGapS;
        if (row.gates_driven && !same_run) {
            if (trace_.spans.size() >= kMostRuns) {
                throw std::runtime_error("more than " + std::to_string(kMostRuns) +
                                         " runs: not a trace of the bench");
            }
            trace_.spans.push_back({row.time_s, row.time_s, 0});
            net_counts_ = 0;
        } else if (runs_ > 0) {
            net_counts_ += Vector_WrappedDelta(row.sensor_raw, previous_raw_);
            if (row.gates_driven) {
                trace_.spans.back().end_s = row.time_s;
                trace_.spans.back().raw_net_counts = net_counts_;
            }
        }
        previous_raw_ = row.sensor_raw;
        if (row.gates_driven && !same_run) {
            ++runs_;
            in_wanted_ = number_ == 0 || runs_ == number_;
            if (in_wanted_) {
                trace_.rows.assign(recent_.begin(), recent_.end());
                trace_.first = trace_.rows.size();
                trace_.number = runs_;
                keeping_ = true;
            }
        }
        if (row.gates_driven) {
            last_gated_s_ = row.time_s;
            if (in_wanted_) {
                wanted_last_s_ = row.time_s;
            }
        }
        // Past the gap that ends the run (and the margin after it) the run is done.
        if (keeping_ && row.time_s - wanted_last_s_ > std::max(after_s_, kRunGapS)) {
            keeping_ = false;
        }
        if (keeping_) {
            if (trace_.rows.size() >= kMostRunRows) {
                throw std::runtime_error("run " + std::to_string(runs_) + " has more than " +
                                         std::to_string(kMostRunRows) +
                                         " rows: not a run of the bench");
            }
            trace_.rows.push_back(row);
            if (row.gates_driven && in_wanted_) {
                trace_.last = trace_.rows.size() - 1;
            }
        }
        recent_.push_back(row);
        while (recent_.size() > kMostMarginRows ||
               (!recent_.empty() && recent_.front().time_s < row.time_s - before_s_)) {
            recent_.pop_front();
        }
    }

    Trace Finish()
    {
        trace_.runs = runs_;
        if (trace_.number == 0) {
            trace_.rows.clear();
            return std::move(trace_);
        }
        const double end_s = trace_.rows[trace_.last].time_s + after_s_;
        while (trace_.rows.size() > trace_.last + 1 && trace_.rows.back().time_s > end_s) {
            trace_.rows.pop_back();
        }
        return std::move(trace_);
    }

private:
    // The margin before a run is a few hundred ms of 100 us rows.
    static constexpr std::size_t kMostMarginRows = 10000;

    int number_;
    double before_s_;
    double after_s_;
    int runs_ = 0;
    double last_gated_s_ = 0.0;   // of any run
    double wanted_last_s_ = 0.0;  // of the run kept
    int64_t net_counts_ = 0;      // of the latest run, so far
    uint16_t previous_raw_ = 0;
    bool in_wanted_ = false;  // the rows are of the run kept
    bool keeping_ = false;
    std::deque<TraceRow> recent_;
    Trace trace_;
};

// Skipped rows named one by one up to here, then counted.
constexpr std::size_t kMostWarnings = 20;
// A row is about 120 bytes: a longer line is skipped, a line without end refused.
constexpr std::size_t kLongestRow = 4096;
constexpr std::size_t kRefusedLine = std::size_t{1024} * 1024;

}  // namespace

Trace ReadTraceRun(const std::string& path, int number, double before_s, double after_s,
                   const std::function<void(const std::string&)>& warn)
{
    files::LineReader reader(path, kLongestRow, kRefusedLine);
    RunKeeper keeper(number, before_s, after_s);
    std::string text;
    std::size_t number_of_line = 0;
    std::size_t rows = 0;
    std::size_t skipped = 0;
    double previous_time = -1.0;
    std::size_t columns = kColumns;
    std::vector<ColumnSlot> slots;
    std::vector<std::string> watched;
    while (reader.Next(text)) {
        ++number_of_line;
        const std::string_view line(text);
        if (number_of_line == 1) {
            columns = HeaderColumns(line);
            if (columns == 0U) {
                throw std::runtime_error(path +
                                         ": not a trace of oryx-sim --trace (its first line is "
                                         "not the trace's header)");
            }
            if (columns > kMostColumns) {
                slots = AfterBusColumns(line.substr(kHeader.size() + kBusColumn.size()), watched);
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        TraceRow row;
        if (text.size() >= kLongestRow || !ParseRow(line, columns, slots, watched.size(), row) ||
            !(row.time_s > previous_time)) {
            if (++skipped <= kMostWarnings) {
                warn("line " + std::to_string(number_of_line) +
                     ": not a trace row (or time going back); skipped");
            }
            continue;
        }
        previous_time = row.time_s;
        ++rows;
        keeper.Take(row);
    }
    if (skipped > kMostWarnings) {
        warn(std::to_string(skipped) + " rows skipped in all");
    }
    if (rows == 0) {
        throw std::runtime_error(path + ": the trace has no rows");
    }
    Trace trace = keeper.Finish();
    trace.watched = std::move(watched);
    const auto has = [&slots](BenchColumn column) {
        return std::any_of(slots.begin(), slots.end(), [column](const ColumnSlot& slot) {
            return slot.bench && slot.column == column;
        });
    };
    trace.has_readings = has(BenchColumn::kSpiAngle) && has(BenchColumn::kAdcU) &&
                         has(BenchColumn::kAdcV) && has(BenchColumn::kAdcW);
    trace.has_script_actions = has(BenchColumn::kScriptActions);
    return trace;
}

}  // namespace tool
