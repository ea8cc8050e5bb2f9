// The simulated bench in the browser: virtual time paced to real time as in an
// interactive session, the console's bytes from the controlling page (taken no faster
// than the wire carries them), its output, the trace's rows and the reports to every
// page, and the faults set and cleared from the page as a script's lines would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console_tap.h"
#include "injected_faults.h"
#include "listen_address.h"
#include "live_reports.h"
#include "live_server.h"
#include "trace/trace_writer.h"

namespace webbench {

// A trace row goes to the plots every this many (1 ms apart at the trace's 100 us).
inline constexpr unsigned kRowsPerPlotPoint = 10;

struct WebBenchOptions {
    web::ListenAddress listen;
    std::string trace_path;  // empty: the session's folder holds one
    std::string profile;     // the bench file, empty for the built-in bench
    uint64_t seed = 1;
    bool echo = false;
    std::vector<std::string> extra_columns;  // image mode's watched variables
};

class WebBench {
public:
    // Makes the session's folder and binds the address; throws std::runtime_error.
    WebBench(const WebBenchOptions& options, bench::InjectedFaults& faults);
    ~WebBench();
    WebBench(const WebBench&) = delete;
    WebBench& operator=(const WebBench&) = delete;

    // The trace the session writes (the option's, or one in the session's folder).
    const std::string& TracePath() const { return trace_path_; }
    // Where the board's console bytes go.
    bench::ConsoleTap::Emit Output();
    // Each trace row: every kRowsPerPlotPoint-th goes to the plots, with its extra
    // columns' values (",v1,v2...") as `extra_values` appends them, asked only for those.
    void OnRow(const bench::TraceRow& row,
               const std::function<void(std::string& values)>& extra_values);
    // Prints the page's address and starts serving and pacing.
    void Start();

private:
    void Pace();
    void TakeRequests();

    bench::InjectedFaults& faults_;
    std::string dir_;
    std::string trace_path_;
    bool echo_;
    std::unique_ptr<web::LiveServer> server_;
    std::unique_ptr<web::LiveReports> reports_;
    std::map<std::string, std::vector<std::string>> active_;
    unsigned row_count_ = 0;
};

}  // namespace webbench
