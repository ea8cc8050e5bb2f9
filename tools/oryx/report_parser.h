// Turns a console log into records: one per run report, preflight (H) and zero
// calibration (Z), with every printed value under a name that carries its unit. A line
// that belongs to a record but does not parse is reported with its number and skipped;
// nothing missing is filled in.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "console_log.h"

namespace tool {

// A line at a time: each record and each error ({"line": N, "message": "..."}) handed on
// as it is found, so a log of any length is parsed in the memory of one record.
class LogParser {
public:
    using Sink = std::function<void(nlohmann::json&&)>;
    LogParser(Sink on_record, Sink on_error);
    ~LogParser();
    LogParser(const LogParser&) = delete;
    LogParser& operator=(const LogParser&) = delete;

    void Take(const LogLine& line);
    // The end of the log: the record still open is handed on.
    void Finish();

private:
    class Assembler;
    std::unique_ptr<Assembler> assembler_;
};

// The names of the fault bits set in `flags`, as the report's legend gives them.
nlohmann::json FaultNames(uint64_t flags);

}  // namespace tool
