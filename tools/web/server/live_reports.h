// The session's reports as they arrive: the console bytes are kept as the session's log,
// read by oryx report's parser, and each record is handed to the pages with, for a run
// whose gates were driven and a session with a trace, oryx metrics' figures and
// picture of it. On a thread of its own: a picture takes gnuplot a moment.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "live_server.h"

namespace web {

// A new folder (mode 0700) for the session's files, in $TMPDIR or /tmp; throws
// std::runtime_error if it cannot be made.
std::string SessionFolder();

// Console bytes waiting to be read beyond this are dropped (and the log says so).
inline constexpr std::size_t kMostReportBytesWaiting = std::size_t{1} << 20U;

class LiveReports {
public:
    // The log (and each run's JSON and picture) go into `dir`; `trace_path` empty: no
    // trace (a board), so no figures or picture.
    LiveReports(LiveServer& server, std::string dir, std::string trace_path);
    ~LiveReports();
    LiveReports(const LiveReports&) = delete;
    LiveReports& operator=(const LiveReports&) = delete;

    // From any thread; never waits for the reading.
    void Take(std::string_view bytes);

private:
    void Work();

    LiveServer& server_;
    std::string dir_;
    std::string trace_path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string waiting_;
    std::size_t dropped_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace web
