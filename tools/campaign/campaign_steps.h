// The campaign's steps past its plan: its runs done on the local cores, and the table
// made of their results however they were split, ordered or repeated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "campaign_lines.h"
#include "campaign_run.h"
#include "progress.h"

namespace campaign {

// The parameters a run line's values are named by (only their section and key).
std::vector<Parameter> ParametersNamed(const std::vector<std::string>& names);

// The bench file text of a base bench, as the runs' bench files write it: its digest is
// the plan's base digest.
std::string BaseText(const toml::value& base);

// Runs `runs` on `jobs` threads with `maker`, handing each result to `take` (one call
// at a time, in the order they end) and counting it in `progress`. Throws, after the
// runs under way have ended, with the first run that did not run.
void RunPlanned(const std::vector<PlannedRun>& runs, const RunMaker& maker, unsigned jobs,
                Progress& progress, const std::function<void(const RunResult&)>& take);

struct Table {
    std::string markdown;
    std::string json;
    std::vector<uint64_t> missing;  // runs without a result; then no table
};

// The table of `plan` from `results`: a run given more than once counts once. Throws for
// a result of another plan, of no run of it, or of a run given twice with two endings.
Table MakeTable(const Plan& plan, const std::vector<RunResult>& results);

// "3, 7, 11..19 (11 of 40 runs)", at most `most` numbers or ranges named.
std::string MissingText(const std::vector<uint64_t>& missing, uint64_t total, std::size_t most);

}  // namespace campaign
