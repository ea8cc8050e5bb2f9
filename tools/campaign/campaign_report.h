// The campaign's table, as Markdown for people and JSON for programs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_draw.h"
#include "tally.h"

namespace campaign {

struct CampaignSetup {
    std::string command_line;
    std::string base_bench;
    std::string distributions;
    uint64_t seed = 0;
    unsigned benches = 0;
    unsigned start_angles = 0;
    std::vector<std::string> commands;
    std::vector<Parameter> parameters;
};

// The parameters as the plan and the report's JSON list them, in order.
nlohmann::ordered_json ParametersJson(const std::vector<Parameter>& parameters);

std::string MarkdownReport(const CampaignSetup& setup, const Tally& tally,
                           const std::vector<RunRecord>& runs);

// The setup, the parameters, the tally and every run with its number, its bench's values
// and its figures.
std::string JsonReport(const CampaignSetup& setup, const Tally& tally,
                       const std::vector<RunRecord>& runs, const std::vector<DrawnBench>& benches);

}  // namespace campaign
