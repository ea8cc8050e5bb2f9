#include "trace/trace_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "option_values.h"

namespace bench {

namespace {

// Compares device and inode rather than names, so another spelling of the path or a hard link
// still matches. An input that is empty or cannot be examined counts as different.
bool SameFile(const struct stat& a, const std::string& path)
{
    struct stat b {};
    return !path.empty() && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Opens the trace without harming anything it was not asked to write: a link is not
// followed, a directory or one of the program's own input files is refused, and an
// existing file is emptied only once it is known to be none of these.
std::FILE* OpenTrace(const std::string& path, const std::vector<std::string>& keep_intact)
{
    // On a FIFO this open blocks until some process has it open for reading.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot write the trace " + path + ": " + std::strerror(errno));
    }
    struct stat opened {};
    std::string refusal;
    if (::fstat(fd, &opened) != 0) {
        refusal = std::strerror(errno);
    } else if (!S_ISREG(opened.st_mode) && !S_ISCHR(opened.st_mode) && !S_ISFIFO(opened.st_mode)) {
        refusal = "not a file";
    } else {
        for (const std::string& input : keep_intact) {
            if (SameFile(opened, input)) {
                refusal = "it is the input file " + input;
            }
        }
    }
    // Only a regular file has a length to cut; ftruncate would fail on a character device or FIFO.
    if (refusal.empty() && S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0) {
        refusal = std::strerror(errno);
    }
    // Once fdopen succeeds the stream owns the descriptor, so only the failure path closes it
    // directly.
    std::FILE* file = refusal.empty() ? ::fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        ::close(fd);
        throw std::runtime_error("cannot write the trace " + path + ": " +
                                 (refusal.empty() ? std::strerror(errno) : refusal));
    }
    return file;
}

// One column of the trace: its header name and how a row's cell is written.
struct TraceColumn {
    const char* name;
    int (*write)(std::FILE* file, const TraceRow& row);
};

int WriteCount(std::FILE* file, unsigned value)
{
    return std::fprintf(file, "%u", value);
}

constexpr TraceColumn kTraceColumns[] = {
    {"time_s",
     [](std::FILE* f, const TraceRow& r) {
         return std::fprintf(f, "%.7f", sim::TicksToSeconds(r.at));
     }},
    {"motor_angle_deg",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.4f", r.motor_angle_deg); }},
    {"output_angle_deg",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.5f", r.output_angle_deg); }},
    {"motor_speed_rpm",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.3f", r.motor_speed_rpm); }},
    {"output_speed_rpm",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.4f", r.output_speed_rpm); }},
    {"sensor_raw", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.sensor_raw); }},
    {"i_u_a",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.5f", r.current_a[0]); }},
    {"i_v_a",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.5f", r.current_a[1]); }},
    {"i_w_a",
     [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.5f", r.current_a[2]); }},
    {"ccr1", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.compare[0]); }},
    {"ccr2", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.compare[1]); }},
    {"ccr3", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.compare[2]); }},
    {"gates_driven",
     [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.gates_driven ? 1U : 0U); }},
    {"bus_v", [](std::FILE* f, const TraceRow& r) { return std::fprintf(f, "%.3f", r.bus_v); }},
    {"spi_angle_raw",
     [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.spi_angle_raw); }},
    {"adc_u", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.adc_counts[0]); }},
    {"adc_v", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.adc_counts[1]); }},
    {"adc_w", [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.adc_counts[2]); }},
    {"script_actions",
     [](std::FILE* f, const TraceRow& r) { return WriteCount(f, r.script_actions); }},
};

}  // namespace

TraceWriter::TraceWriter(const std::string& path, const std::vector<std::string>& keep_intact,
                         const std::vector<std::string>& extra_columns)
    : path_(path), file_(OpenTrace(path, keep_intact))
{
    const char* separator = "";
    for (const TraceColumn& column : kTraceColumns) {
        std::fprintf(file_, "%s%s", separator, column.name);
        separator = ",";
    }
    for (const std::string& column : extra_columns) {
        std::fprintf(file_, ",%s", column.c_str());
    }
    std::fputc('\n', file_);
    // A trace that cannot be written (a full disk) is found before anything runs.
    if (std::fflush(file_) != 0) {
        const std::string reason = std::strerror(errno);
        std::fclose(file_);
        throw std::runtime_error("cannot write the trace " + path + ": " + reason);
    }
}

TraceWriter::~TraceWriter()
{
    std::fclose(file_);
}

void TraceWriter::Write(const TraceRow& row)
{
    bool first = true;
    for (const TraceColumn& column : kTraceColumns) {
        if ((!first && std::fputc(',', file_) == EOF) || column.write(file_, row) < 0) {
            Fail();
        }
        first = false;
    }
    if (extra_values_) {
        extra_.clear();
        extra_values_(extra_);
        std::fputs(extra_.c_str(), file_);
    }
    if (std::fputc('\n', file_) == EOF) {
        Fail();
    }
}

void TraceWriter::Flush()
{
    if (std::fflush(file_) != 0) {
        Fail();
    }
}

bool TraceWriter::Finish()
{
    if (std::fflush(file_) == 0) {
        return true;
    }
    Report();
    return false;
}

// Reads errno, so it must be called straight after the failing call.
void TraceWriter::Report() const
{
    std::fprintf(stderr, "oryx-sim: cannot write the trace %s: %s\n", path_.c_str(),
                 std::strerror(errno));
}

void TraceWriter::Fail() const
{
    Report();
    sim::Exit(kExitBadInput);
}

}  // namespace bench
