// The campaign as JSON lines: the plan (a header with the campaign's setup, then one line
// per run with everything a run needs) and the results (one line per run done). Every
// line carries the plan's id, so results of another plan are told apart; every line read
// is checked strictly (its length, its fields, their types and ranges).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_draw.h"
#include "campaign_report.h"
#include "campaign_run.h"
#include "distributions.h"

namespace campaign {

// The most runs a campaign holds: each keeps its record until the table is written, and
// the JSON lists every one (about 450 bytes a run with 24 parameters, under 1 kB with
// the most a distributions file holds: 200 MB at the most).
constexpr uint64_t kMostRuns = 200000;
constexpr unsigned kMostBenches = 100000;
constexpr unsigned kMostAngles = 100;
// The longest line read: a header with 64 parameters and a long command line is under
// 40 kB, a run line under 5 kB.
constexpr std::size_t kLongestLine = std::size_t{64} * 1024;
constexpr std::size_t kLongestCommandLine = 16384;
constexpr std::size_t kLongestPath = 4096;
constexpr std::size_t kLongestEnding = 40;

// A campaign's setup as planned, with the digest of its base bench (as the bench file
// writer gives it, so comments and layout do not count) and the plan's id.
struct Plan {
    CampaignSetup setup;
    std::string base_digest;  // 16 hex digits
    std::string id;           // 16 hex digits, of everything above
};

// One run of a plan: its number (the table's), its bench and start angle, and the values
// its bench file takes over the base bench (in the plan's parameter order).
struct PlannedRun {
    std::string plan;
    std::string base_digest;
    uint64_t run = 0;
    unsigned bench = 0;
    unsigned angle_index = 0;
    double start_angle_deg = 0.0;
    std::string command;
    uint64_t sim_seed = 0;
    std::vector<std::string> names;  // SECTION.KEY
    std::vector<double> values;
};

// A run done: its plan, its number, the digest of its run line (so a result of an edited
// run line is told apart) and its command, and how it ended.
struct RunResult {
    std::string plan;
    uint64_t run = 0;
    std::string run_line;  // 16 hex digits: Digest(RunLine(the run))
    std::string command;
    RunEnding ending;
};

// 16 hex digits of FNV-1a over `text`.
std::string Digest(const std::string& text);

// The plan of a setup over a base bench whose bench file text is `base_text`.
Plan MakePlan(const CampaignSetup& setup, const std::string& base_text);

// The simulator's noise seed of a bench's start angle: the same for each command.
uint64_t SimSeed(uint64_t seed, unsigned bench, unsigned angle);

// Every run of a plan, in the table's order (bench, then start angle, then command).
std::vector<PlannedRun> PlannedRuns(const Plan& plan);

std::string HeaderLine(const Plan& plan);
std::string RunLine(const PlannedRun& run);
std::string ResultLine(const RunResult& result);

// True for a line that is a plan's header, as HeaderLine writes one (it may stand among
// the run lines given to a run).
bool IsHeaderLine(const std::string& line);

// The lines read back; each throws std::runtime_error naming what is wrong.
Plan ReadHeaderLine(const std::string& line);
PlannedRun ReadRunLine(const std::string& line);
RunResult ReadResultLine(const std::string& line);

}  // namespace campaign
