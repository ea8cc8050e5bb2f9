/*
 * Parses a console log and writes its records and errors as one JSON document to a file or
 * standard output, repeating each error on standard error with its line number.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "console_log.h"
#include "report_parser.h"

namespace tool {

void WriteOutput(const std::string& path, const std::string& text)
{
    if (path.empty()) {
        std::cout << text;
        std::cout.flush();
        return;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the check, so that a failure to flush the last bytes is noticed too.
    file.close();
    if (!file) {
        throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    }
}

int Report(const ReportOptions& options)
{
    const ParsedLog parsed = ParseConsoleLog(ReadConsoleLog(options.log));
    for (const auto& error : parsed.errors) {
        std::cerr << "oryx: " << options.log << ":" << error["line"].get<int>() << ": "
                  << error["message"].get<std::string>() << "\n";
    }
    const nlohmann::json document = {
        {"source", options.log}, {"records", parsed.records}, {"errors", parsed.errors}};
    // Bytes that are not valid UTF-8 are replaced in the output; the library's default would throw
    // on them.
    WriteOutput(options.output,
                document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    return parsed.errors.empty() ? 0 : 1;
}

}  // namespace tool
