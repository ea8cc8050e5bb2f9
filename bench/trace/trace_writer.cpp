/*
 * Writes the CSV trace through one stdio stream that the writer owns from construction to
 * destruction. The constructor opens and vets the file, then writes and flushes the header; rows
 * are then buffered and reach the file on a flush or when the buffer fills. During the run a
 * failed write or flush ends the simulation, whereas Finish returns the failure to its caller.
 */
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

}  // namespace

TraceWriter::TraceWriter(const std::string& path, const std::vector<std::string>& keep_intact)
    : path_(path), file_(OpenTrace(path, keep_intact))
{
    // These 14 columns must keep the order and number of the format in Write.
    std::fputs(
        "time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,"
        "i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven,bus_v\n",
        file_);
    // A trace that cannot be written (a full disk) is found before anything runs.
    if (std::fflush(file_) != 0) {
        // The reason is copied before fclose can change errno. The close is needed here because a
        // throwing constructor never reaches the destructor.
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
    // Seven decimals resolve time to 100 ns. Since the stream is buffered, a full disk may only
    // show at a later row or flush.
    const int written = std::fprintf(
        file_, "%.7f,%.4f,%.5f,%.3f,%.4f,%u,%.5f,%.5f,%.5f,%u,%u,%u,%d,%.3f\n",
        sim::TicksToSeconds(row.at), row.motor_angle_deg, row.output_angle_deg, row.motor_speed_rpm,
        row.output_speed_rpm, static_cast<unsigned>(row.sensor_raw), row.current_a[0],
        row.current_a[1], row.current_a[2], static_cast<unsigned>(row.compare[0]),
        static_cast<unsigned>(row.compare[1]), static_cast<unsigned>(row.compare[2]),
        row.gates_driven ? 1 : 0, row.bus_v);
    if (written < 0) {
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
