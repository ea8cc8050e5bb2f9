#include "live_reports.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "metrics.h"
#include "output_file.h"
#include "plot.h"
#include "report_parser.h"
#include "run_view.h"
#include "trace.h"

namespace web {

namespace {

using nlohmann::json;

// A line longer than this is cut (a console line is a few hundred bytes).
constexpr std::size_t kLongestLine = std::size_t{64} * 1024;

// The figures and the picture of gated run `number` of the trace, beside its record.
void AddFigures(json& entry, int number, const std::string& dir, const std::string& trace_path,
                const std::string& log_path, LiveServer& server)
{
    const auto quiet = [](const std::string&) {};
    try {
        const tool::Trace trace = tool::ReadTraceRun(trace_path, number, 0.0, 0.0, quiet);
        const tool::RunView view = tool::SelectRun(trace, number, log_path, "");
        entry["metrics"] = tool::RunMetrics(trace, view);
    } catch (const std::exception& error) {
        entry["metrics_error"] = error.what();
        return;
    }
    const std::string picture = "run-" + std::to_string(number) + ".png";
    try {
        const tool::Trace trace =
            tool::ReadTraceRun(trace_path, number, tool::kBeforeRunS, tool::kAfterRunS, quiet);
        const tool::RunView view = tool::SelectRun(trace, number, log_path, "");
        tool::PlotRun(trace, view, tool::PlotRequest{}, dir + "/" + picture,
                      {trace_path, log_path});
        server.AddFile(picture, dir + "/" + picture);
        entry["files"]["picture"] = picture;
    } catch (const std::exception& error) {
        entry["picture_error"] = error.what();
    }
}

}  // namespace

std::string SessionFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/oryx-web-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make the session's folder " + pattern);
    }
    return pattern;
}

LiveReports::LiveReports(LiveServer& server, std::string dir, std::string trace_path)
    : server_(server), dir_(std::move(dir)), trace_path_(std::move(trace_path))
{
    thread_ = std::thread([this] { Work(); });
}

LiveReports::~LiveReports()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LiveReports::Take(std::string_view bytes)
{
    {
        const std::lock_guard lock(mutex_);
        if (waiting_.size() + bytes.size() > kMostReportBytesWaiting) {
            dropped_ += bytes.size();
            return;
        }
        waiting_ += bytes;
    }
    wake_.notify_one();
}

void LiveReports::Work()
{
    const std::string log_name = "console.log";
    const std::string log_path = dir_ + "/" + log_name;
    std::unique_ptr<files::OutputFile> log;
    try {
        log = std::make_unique<files::OutputFile>(log_path, std::vector<std::string>{});
        server_.AddFile(log_name, log_path);
    } catch (const std::exception& error) {
        std::cerr << "oryx web: " << error.what() << "\n";
    }
    int line_number = 0;
    int records = 0;
    int gated_runs = 0;
    std::string line;
    std::vector<json> found;
    tool::LogParser parser([&found](json&& record) { found.push_back(std::move(record)); },
                           [](json&&) {});
    for (;;) {
        std::string bytes;
        std::size_t dropped = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty() && stopping_) {
                return;
            }
            bytes.swap(waiting_);
            std::swap(dropped, dropped_);
        }
        try {
            if (log && dropped > 0) {
                log->Write("\n# " + std::to_string(dropped) + " console bytes lost here\n");
            }
            if (log) {
                log->Write(bytes);
            }
        } catch (const std::exception& error) {
            std::cerr << "oryx web: " << error.what() << "\n";
            log.reset();
        }
        for (const char c : bytes) {
            if (c != '\n') {
                if (line.size() < kLongestLine) {
                    line.push_back(c);
                }
                continue;
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            parser.Take(tool::LogLine{++line_number, line});
            line.clear();
        }
        for (json& record : found) {
            json entry{{"number", ++records}, {"record", record}, {"files", json::object()}};
            if (log) {
                entry["files"]["log"] = log_name;
            }
            const bool gated = record["type"] == "run" && record.contains("log") &&
                               record["log"].value("adc_samples", uint64_t{0}) > 0;
            if (record["type"] == "run") {
                const std::string name = "run-" + std::to_string(records) + ".json";
                try {
                    files::OutputFile out(dir_ + "/" + name, {});
                    out.Write(record.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
                    out.Close();
                    server_.AddFile(name, dir_ + "/" + name);
                    entry["files"]["json"] = name;
                } catch (const std::exception& error) {
                    std::cerr << "oryx web: " << error.what() << "\n";
                }
            }
            if (gated) {
                ++gated_runs;
                if (!trace_path_.empty() && log) {
                    AddFigures(entry, gated_runs, dir_, trace_path_, log_path, server_);
                }
            }
            server_.PublishRecord(std::move(entry));
        }
        found.clear();
    }
}

}  // namespace web
