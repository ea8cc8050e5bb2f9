#include "web_bench.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "faults.h"
#include "sim/board.h"

namespace webbench {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Pacing and input happen once per millisecond of virtual time.
constexpr sim::Ticks kPaceStep = sim::kTicksPerMs;
// At 115200 baud the wire carries 11.5 bytes a millisecond: no more wait for the board.
constexpr std::size_t kWireBytesAhead = 12U;

std::atomic<bool> g_stop{false};

void AskToStop(int)
{
    g_stop = true;
}

Clock::time_point g_wall_start;
sim::Ticks g_virtual_start = 0;

const std::vector<std::string> kPlotColumns = {"time_s",
                                               "output_angle_deg",
                                               "output_speed_rpm",
                                               "motor_speed_rpm",
                                               "i_u_a",
                                               "i_v_a",
                                               "i_w_a",
                                               "ccr1",
                                               "ccr2",
                                               "ccr3",
                                               "gates_driven",
                                               "bus_v"};

}  // namespace

WebBench::WebBench(const WebBenchOptions& options, bench::InjectedFaults& faults)
    : faults_(faults), dir_(web::SessionFolder()), echo_(options.echo)
{
    trace_path_ = options.trace_path.empty() ? dir_ + "/trace.csv" : options.trace_path;
    json faults_offered = json::array();
    for (const bench::FaultInfo& fault : bench::KnownFaults()) {
        faults_offered.push_back(
            {{"name", fault.name}, {"args", fault.arguments}, {"effect", fault.effect}});
    }
    std::vector<std::string> columns = kPlotColumns;
    columns.insert(columns.end(), options.extra_columns.begin(), options.extra_columns.end());
    web::ServerConfig config;
    config.listen = options.listen;
    config.state = {{"kind", "sim"},
                    {"target", "the simulated bench"},
                    {"profile", options.profile.empty() ? "built-in defaults" : options.profile},
                    {"seed", std::to_string(options.seed)},
                    {"faults", faults_offered},
                    {"active_faults", json::object()},
                    {"columns", columns},
                    {"watched", options.extra_columns}};
    server_ = std::make_unique<web::LiveServer>(std::move(config));
    server_->AddFile("trace.csv", trace_path_);
}

WebBench::~WebBench()
{
    reports_.reset();
    server_.reset();
}

bench::ConsoleTap::Emit WebBench::Output()
{
    return [this](const char* data, std::size_t size) {
        server_->PublishConsole(std::string_view(data, size));
        if (reports_) {
            reports_->Take(std::string_view(data, size));
        }
    };
}

void WebBench::OnRow(const bench::TraceRow& row,
                     const std::function<void(std::string& values)>& extra_values)
{
    if (row_count_++ % kRowsPerPlotPoint != 0U) {
        return;
    }
    std::vector<double> values{sim::TicksToSeconds(row.at),
                               row.output_angle_deg,
                               row.output_speed_rpm,
                               row.motor_speed_rpm,
                               row.current_a[0],
                               row.current_a[1],
                               row.current_a[2],
                               static_cast<double>(row.compare[0]),
                               static_cast<double>(row.compare[1]),
                               static_cast<double>(row.compare[2]),
                               row.gates_driven ? 1.0 : 0.0,
                               row.bus_v};
    // ",v1,v2...": the watched variables as the trace writes them.
    std::string extra;
    extra_values(extra);
    const char* at = extra.c_str();
    while (*at == ',') {
        char* end = nullptr;
        values.push_back(std::strtod(at + 1, &end));
        at = end;
    }
    server_->PublishRow(std::move(values));
}

void WebBench::Start()
{
    reports_ = std::make_unique<web::LiveReports>(*server_, dir_, trace_path_);
    std::signal(SIGINT, AskToStop);
    std::signal(SIGTERM, AskToStop);
    std::signal(SIGHUP, AskToStop);
    server_->Start();
    std::fprintf(stderr, "oryx-sim: session files in %s\n", dir_.c_str());
    std::fprintf(stderr, "oryx-sim: the live view: %s\n", server_->Url().c_str());
    g_wall_start = Clock::now();
    g_virtual_start = sim::Now();
    sim::Schedule(sim::Now() + kPaceStep, [this] { Pace(); });
}

void WebBench::TakeRequests()
{
    for (const json& request : server_->TakeRequests()) {
        const std::string name = request["name"];
        std::optional<std::string> error;
        if (request["t"] == "fault") {
            const auto args = request["args"].get<std::vector<std::string>>();
            error = bench::SetFault(faults_, name, args);
            if (!error) {
                active_[name] = args;
            }
        } else {
            error = bench::ClearFault(faults_, name);
            if (!error) {
                active_.erase(name);
            }
        }
        server_->PublishState("active_faults", json(active_));
        server_->PublishState("fault_message", error ? *error : "");
    }
}

void WebBench::Pace()
{
    const auto virtual_elapsed =
        std::chrono::nanoseconds(sim::TicksToNs(sim::Now() - g_virtual_start));
    std::this_thread::sleep_until(g_wall_start + virtual_elapsed);
    if (g_stop) {
        sim::Exit(0);
    }
    TakeRequests();
    // Bytes are taken only as fast as the wire carries them; an X finds at most a pace
    // step's bytes ahead of it.
    const std::size_t pending = sim::UartHostPending();
    if (pending < kWireBytesAhead) {
        const std::string bytes = server_->TakeInput(kWireBytesAhead - pending);
        if (echo_ && !bytes.empty()) {
            server_->PublishConsole(bytes);
        }
        for (const char c : bytes) {
            sim::UartHostSend(static_cast<uint8_t>(c));
        }
    }
    sim::Schedule(sim::Now() + kPaceStep, [this] { Pace(); });
}

}  // namespace webbench
