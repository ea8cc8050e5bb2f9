#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "commands.h"
#include "console_log.h"
#include "output_file.h"
#include "report_parser.h"

namespace tool {

namespace {

using nlohmann::json;

constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;

std::string Dump(const json& value)
{
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

// `text` (a dump) as an item of a top-level array: every line four spaces in.
std::string Item(const std::string& text)
{
    std::string out = "    ";
    for (const char c : text) {
        out.push_back(c);
        if (c == '\n') {
            out += "    ";
        }
    }
    return out;
}

// The JSON document as it grows: the output opened at its first bytes (once the log is
// known to be text), written in chunks.
class Document {
public:
    Document(const std::string& path, const std::vector<std::string>& inputs)
        : path_(path), inputs_(inputs)
    {
    }

    void Add(const std::string& text)
    {
        pending_ += text;
        if (pending_.size() >= kWriteChunk) {
            Flush();
        }
    }

    void Close()
    {
        Flush();
        if (file_) {
            file_->Close();
        }
    }

private:
    void Flush()
    {
        if (path_.empty()) {
            files::WriteStdout(pending_);
        } else {
            if (!file_) {
                file_ = std::make_unique<files::OutputFile>(path_, inputs_);
            }
            file_->Write(pending_);
        }
        pending_.clear();
    }

    const std::string& path_;
    const std::vector<std::string>& inputs_;
    std::unique_ptr<files::OutputFile> file_;
    std::string pending_;
};

// The errors wait in an unnamed temporary file until the records are written: a log of
// any length is reported in the memory of one record.
class ErrorSpool {
public:
    ErrorSpool() : file_(std::tmpfile())
    {
        if (file_ == nullptr) {
            throw std::runtime_error("cannot make a temporary file for the errors");
        }
    }
    ~ErrorSpool() { std::fclose(file_); }
    ErrorSpool(const ErrorSpool&) = delete;
    ErrorSpool& operator=(const ErrorSpool&) = delete;

    void Add(const json& error)
    {
        const std::string line = error.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) {
            throw std::runtime_error("cannot write the errors' temporary file");
        }
        ++count_;
    }

    std::size_t Count() const { return count_; }

    // Each error in turn, as it was added.
    template <typename Take>
    void Replay(Take take)
    {
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
            throw std::runtime_error("cannot read the errors' temporary file");
        }
        std::string line;
        for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
                continue;
            }
            take(json::parse(line));
            line.clear();
        }
    }

private:
    std::FILE* file_;
    std::size_t count_ = 0;
};

}  // namespace

int Report(const ReportOptions& options)
{
    const std::vector<std::string> inputs{options.log};
    if (options.output.empty()) {
        files::CheckStdout(inputs);
    } else {
        files::CheckOutput(options.output, inputs);
    }
    Document document(options.output, inputs);
    ErrorSpool errors;
    bool any_record = false;
    LogParser parser(
        [&](json&& record) {
            if (!any_record) {
                document.Add("{\n  \"source\": " + Dump(options.log) + ",\n  \"records\": [");
            }
            document.Add((any_record ? ",\n" : "\n") + Item(Dump(record)));
            any_record = true;
        },
        [&](json&& error) {
            std::cerr << "oryx: " << options.log << ":" << error["line"].get<int>() << ": "
                      << error["message"].get<std::string>() << "\n";
            errors.Add(error);
        });
    ReadConsoleLog(options.log, [&parser](LogLine&& line) { parser.Take(line); });
    parser.Finish();
    if (!any_record) {
        document.Add("{\n  \"source\": " + Dump(options.log) + ",\n  \"records\": [");
    }
    document.Add(std::string(any_record ? "\n  ]" : "]") + ",\n  \"errors\": [");
    bool any_error = false;
    errors.Replay([&](const json& error) {
        document.Add((any_error ? ",\n" : "\n") + Item(Dump(error)));
        any_error = true;
    });
    document.Add(std::string(any_error ? "\n  ]" : "]") + "\n}\n");
    document.Close();
    return errors.Count() == 0 ? 0 : 1;
}

}  // namespace tool
