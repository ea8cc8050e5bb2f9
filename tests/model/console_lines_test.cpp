// The console's texts as the fuzzer knows them: every line of every committed scenario
// output is one, and a line the firmware never prints is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_lines.h"

namespace {

TEST(ConsoleLinesTest, EveryLineOfTheCommittedOutputsIsAConsoleText)
{
    int lines = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ORYX_SCENARIO_DIR)) {
        if (entry.path().extension() != ".out") {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            EXPECT_TRUE(bench::IsConsoleText(line)) << entry.path() << ": '" << line << "'";
            ++lines;
        }
    }
    EXPECT_GT(lines, 100);
}

TEST(ConsoleLinesTest, LinesTheFirmwareNeverPrintsAreRefused)
{
    for (const char* line : {"OK", "ARMED", "READY AGAIN\x01", "ZERO PASS: U=1\x7f", "CONFIRMED",
                             " STEP 0", "oryx-sim: run", "REFUSED\xff"}) {
        EXPECT_FALSE(bench::IsConsoleText(line)) << line;
    }
}

}  // namespace
