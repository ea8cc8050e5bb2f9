#include "trace.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "input_file.h"

namespace tool {

namespace {

constexpr std::string_view kHeader =
    "time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,"
    "i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven";
// Traces since the bench models its supply have the bus voltage next; later columns
// (what the firmware was given, ...) follow it and are not read here.
constexpr std::string_view kBusColumn = ",bus_v";
constexpr std::size_t kColumns = 13;
constexpr std::size_t kMostColumns = kColumns + 1;
constexpr std::size_t kColumnLimit = 64;  // a header of more columns is not a trace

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

template <typename T>
bool ReadField(std::string_view field, T& value)
{
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

bool ParseRow(std::string_view line, std::size_t columns, TraceRow& row)
{
    std::string_view fields[kMostColumns];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < columns) {
        const std::size_t comma = line.find(',', start);
        const std::string_view field =
            line.substr(start, comma == std::string_view::npos ? line.npos : comma - start);
        if (count < kMostColumns) {
            fields[count] = field;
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
    row.sensor_raw = static_cast<uint16_t>(raw);
    row.gates_driven = gates == 1U;
    return true;
}

}  // namespace

Trace ParseTrace(const std::string& text, const std::string& name)
{
    Trace trace;
    std::size_t pos = 0;
    int number = 0;
    double previous_time = -1.0;
    std::size_t columns = kColumns;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (number == 1) {
            columns = HeaderColumns(line);
            if (columns == 0U) {
                throw std::runtime_error(name +
                                         ": not a trace of oryx-sim --trace (its first line is "
                                         "not the trace's header)");
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        TraceRow row;
        if (!ParseRow(line, columns, row) || !(row.time_s > previous_time)) {
            trace.warnings.push_back("line " + std::to_string(number) +
                                     ": not a trace row (or time going back); skipped");
            continue;
        }
        previous_time = row.time_s;
        trace.rows.push_back(row);
    }
    if (trace.rows.empty()) {
        throw std::runtime_error(name + ": the trace has no rows");
    }
    return trace;
}

Trace ReadTrace(const std::string& path)
{
    return ParseTrace(files::ReadInput(path, kMostTraceBytes, "a trace"), path);
}

}  // namespace tool
