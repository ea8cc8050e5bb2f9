#include <iostream>

#include "commands.h"
#include "console_log.h"
#include "output_file.h"
#include "report_parser.h"

namespace tool {

int Report(const ReportOptions& options)
{
    const std::vector<std::string> inputs{options.log};
    if (options.output.empty()) {
        files::CheckStdout(inputs);
    } else {
        files::CheckOutput(options.output, inputs);
    }
    const ParsedLog parsed = ParseConsoleLog(ReadConsoleLog(options.log));
    for (const auto& error : parsed.errors) {
        std::cerr << "oryx: " << options.log << ":" << error["line"].get<int>() << ": "
                  << error["message"].get<std::string>() << "\n";
    }
    const nlohmann::json document = {
        {"source", options.log}, {"records", parsed.records}, {"errors", parsed.errors}};
    files::WriteOutput(
        options.output, inputs,
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return parsed.errors.empty() ? 0 : 1;
}

}  // namespace tool
