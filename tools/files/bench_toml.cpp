#include "bench_toml.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "input_file.h"

namespace files {

namespace {

// Walks the text as the TOML grammar nests it: strings and comments skipped, brackets
// counted, the parts of each key counted where a key stands.
class ShapeScan {
public:
    explicit ShapeScan(const std::string& text) : text_(text) {}

    std::string Run()
    {
        while (error_.empty() && at_ < text_.size()) {
            Step(text_[at_]);
        }
        return error_;
    }

private:
    void Fail(const std::string& why)
    {
        if (error_.empty()) {
            error_ = "line " + std::to_string(line_) + ": " + why;
        }
    }

    void Step(char c)
    {
        switch (c) {
            case '#':
                while (at_ < text_.size() && text_[at_] != '\n') {
                    ++at_;
                }
                return;
            case '"':
            case '\'':
                SkipString(c);
                return;
            case '\n':
                ++line_;
                if (open_.empty()) {
                    StartKey();
                }
                break;
            case '[':
                // "[[" of an array of tables is a header too.
                Open(in_key_ && (open_.empty() || open_.back() == 'h') ? 'h' : '[');
                if (open_.back() == '[') {
                    in_key_ = false;
                }
                break;
            case '{':
                Open('{');
                StartKey();
                break;
            case ']':
            case '}':
                if (!open_.empty()) {
                    open_.pop_back();
                    items_.pop_back();
                }
                break;
            case ',':
                if (!open_.empty()) {
                    if (++items_.back() > kBenchMostItems) {
                        Fail("more than " + std::to_string(kBenchMostItems) +
                             " values in one array or inline table");
                    }
                    if (open_.back() == '{') {
                        StartKey();
                    }
                }
                break;
            case '=':
                in_key_ = false;
                break;
            case '.':
                if (in_key_ && ++key_parts_ > kBenchMostKeyParts) {
                    Fail("a key of more than " + std::to_string(kBenchMostKeyParts) + " parts");
                }
                break;
            default:
                break;
        }
        ++at_;
    }

    void StartKey()
    {
        in_key_ = true;
        key_parts_ = 1;
    }

    void Open(char kind)
    {
        open_.push_back(kind);
        items_.push_back(1);
        if (open_.size() > kBenchMostNesting) {
            Fail("nested more than " + std::to_string(kBenchMostNesting) + " deep");
        }
    }

    // From the opening quote past the closing one; a multi-line string's lines counted.
    void SkipString(char quote)
    {
        const bool multi = text_.compare(at_, 3, std::string(3, quote)) == 0;
        at_ += multi ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && quote == '"') {
                at_ += 2;
                continue;
            }
            if (c == '\n') {
                if (!multi) {
                    return;  // unterminated: the library names it
                }
                ++line_;
            }
            if (c == quote && (!multi || text_.compare(at_, 3, std::string(3, quote)) == 0)) {
                at_ += multi ? 3 : 1;
                return;
            }
            ++at_;
        }
    }

    const std::string& text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::vector<char> open_;  // 'h' a table header, '[' an array, '{' an inline table
    std::vector<std::size_t> items_;
    bool in_key_ = true;
    std::size_t key_parts_ = 1;
    std::string error_;
};

}  // namespace

std::string BenchShapeError(const std::string& text)
{
    return ShapeScan(text).Run();
}

toml::value ReadBenchToml(const std::string& path)
{
    const std::string text = ReadInput(path, kBenchFileBytes, "a bench file");
    if (const std::string error = BenchShapeError(text); !error.empty()) {
        throw std::runtime_error(path + ": " + error + " (not a bench file)");
    }
    std::istringstream in(text);
    try {
        return toml::parse(in, path);
    } catch (const std::exception& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
}

}  // namespace files
