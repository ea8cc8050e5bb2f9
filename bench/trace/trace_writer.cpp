#include "trace/trace_writer.h"

#include <stdexcept>

namespace bench {

TraceWriter::TraceWriter(const std::string& path) : file_(std::fopen(path.c_str(), "w"))
{
    if (file_ == nullptr) {
        throw std::runtime_error("cannot write the trace " + path);
    }
    std::fputs(
        "time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,sensor_raw,"
        "i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven,bus_v\n",
        file_);
}

TraceWriter::~TraceWriter()
{
    std::fclose(file_);
}

void TraceWriter::Write(const TraceRow& row)
{
    std::fprintf(file_, "%.7f,%.4f,%.5f,%.3f,%.4f,%u,%.5f,%.5f,%.5f,%u,%u,%u,%d,%.3f\n",
                 static_cast<double>(row.at) / static_cast<double>(sim::kTicksPerSecond),
                 row.motor_angle_deg, row.output_angle_deg, row.motor_speed_rpm,
                 row.output_speed_rpm, static_cast<unsigned>(row.sensor_raw), row.current_a[0],
                 row.current_a[1], row.current_a[2], static_cast<unsigned>(row.compare[0]),
                 static_cast<unsigned>(row.compare[1]), static_cast<unsigned>(row.compare[2]),
                 row.gates_driven ? 1 : 0, row.bus_v);
}

void TraceWriter::Flush()
{
    std::fflush(file_);
}

}  // namespace bench
