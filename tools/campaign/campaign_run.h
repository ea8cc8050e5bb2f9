// One run of the campaign: a drawn bench from one start angle, powered up, H and Z, one
// command confirmed, in its own oryx-sim process; its ending read from the console.
#pragma once

#include <cstdint>
#include <string>
#include <toml.hpp>
#include <vector>

#include "bench_draw.h"
#include "quality.h"

namespace campaign {

struct RunEnding {
    // The run report's reason (DONE_SETTLED, NO_MOTION_1S, ...), or what kept the command
    // from running: PREFLIGHT_FAIL, ZERO_FAIL, NOT_ARMED, NO_REPORT, SAFETY_MONITOR,
    // or CHIP_RULE_BROKEN (the firmware broke a usage rule of the chip).
    std::string ending;
    bool passed = false;  // result=PASS
    Figures figures;      // from the run's trace; none for a run whose gates never came on
};

// The ending of a run from its console log (the file at `log_path`, read with oryx's
// report parser) and oryx-sim exit code; throws std::runtime_error for a run that did
// not run (a refusal, a crash, no console, a script "done" without a report), with
// `diagnostic` (the simulator's standard error) in the message.
RunEnding EndingOf(const std::string& log_path, int exit_code, const std::string& diagnostic);

// A command the firmware arms, as oryx reads one: a move A/B 1..360 or a speed run F/R
// 1..75, one to three digits ("F075" is F75).
bool ValidCommand(const std::string& command);

// The script of one run: power-up, preflight and zero, then `command`, confirmed.
std::string ScriptFor(const std::string& command);

class RunMaker {
public:
    // `base` is the bench file the drawn values go over; `work_dir` takes each run's
    // files while it runs.
    RunMaker(std::string sim_path, toml::value base, std::vector<Parameter> parameters,
             std::string work_dir);

    // Starts the simulator once on the base bench alone; throws with its message (the
    // bench file named `base_name`) if it refuses it or is no simulator.
    void CheckBase(const std::string& base_name) const;
    // Starts it on the base bench with every drawn parameter at the low end of its range,
    // then at the high end; throws as CheckBase does, naming `distributions_name`.
    void CheckRanges(const std::string& distributions_name) const;

    // Runs `command` on `bench` from its start angle `angle_index`, traced, and measures
    // it as `oryx metrics` does; `tag` names the run's files and must be unique among
    // runs in progress.
    RunEnding Run(const DrawnBench& bench, unsigned angle_index, const std::string& command,
                  uint64_t sim_seed, const std::string& tag) const;

    // The bench file of a drawn bench from one start angle.
    std::string BenchFile(const DrawnBench& bench, unsigned angle_index) const;

private:
    void CheckStarts(const std::string& bench_text, const std::string& shown_name,
                     const std::string& what) const;

    std::string sim_path_;
    toml::value base_;
    std::vector<Parameter> parameters_;
    std::string work_dir_;
};

}  // namespace campaign
