// A whole bench session through oryx-sim with a trace: the script is `commands` after a
// passing H and Z; oryx-sim runs it from the tree's root (bench files are named from
// there) with `bench_args`; what comes back is the trace's rows with a gate driven, one
// list of rows (each its cells as text) per stretch.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using TraceCells = std::vector<std::string>;

// Every row of the session's trace, each its cells as text (at least the first 14).
inline std::vector<TraceCells> RowsOfSession(const std::string& name, const std::string& bench_args,
                                             const std::string& commands)
{
    // The process id keeps the files of test runs side by side (two checkouts) apart.
    const std::string dir = ::testing::TempDir() + "oryx_" + std::to_string(::getpid()) + "_";
    const std::string script = dir + name + ".script";
    const std::string trace = dir + name + ".csv";
    std::ofstream(script) << "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\n"
                             "expect ZERO PASS\n"
                          << commands;
    const std::string here = __FILE__;
    const std::string root = here.substr(0, here.rfind("/tests/"));
    const std::string command = "cd " + root + " && " + ORYX_SIM_PATH + " --script " + script +
                                " " + bench_args + " --trace " + trace + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream file(trace);
    std::string line;
    std::getline(file, line);  // the header
    std::vector<TraceCells> rows;
    while (std::getline(file, line)) {
        TraceCells cells;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            cells.push_back(field);
        }
        if (cells.size() >= 14U) {  // the columns read here come first
            rows.push_back(std::move(cells));
        }
    }
    std::remove(script.c_str());
    std::remove(trace.c_str());
    return rows;
}

inline std::vector<std::vector<TraceCells>> GatedStretchesOfSession(const std::string& name,
                                                                    const std::string& bench_args,
                                                                    const std::string& commands)
{
    std::vector<std::vector<TraceCells>> stretches(1);
    for (TraceCells& cells : RowsOfSession(name, bench_args, commands)) {
        if (cells[12] == "1") {
            stretches.back().push_back(std::move(cells));
        } else if (!stretches.back().empty()) {
            stretches.emplace_back();
        }
    }
    if (stretches.back().empty()) {
        stretches.pop_back();
    }
    return stretches;
}
