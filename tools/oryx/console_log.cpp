#include "console_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "escapes.h"
#include "input_file.h"
#include "output_file.h"

namespace tool {

namespace {

// Terminal captures may hold a stray byte or an escape sequence; a file in which more
// than one byte in a hundred is neither text nor ESC is not a console log.
constexpr std::size_t kBinaryShareDivisor = 100;

bool IsTextByte(unsigned char c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n' || c == 0x1B;
}

// Counts the bytes of a log as they come; throws at a NUL and, at the end, when too many
// are not text.
class TextCheck {
public:
    explicit TextCheck(const std::string& name) : name_(name) {}

    void Add(std::string_view bytes)
    {
        for (const char byte : bytes) {
            const auto c = static_cast<unsigned char>(byte);
            if (c == 0) {
                throw std::runtime_error(name_ +
                                         ": not a console log (binary data: a NUL byte at offset " +
                                         std::to_string(total_) + ")");
            }
            odd_ += IsTextByte(c) ? 0U : 1U;
            ++total_;
        }
    }

    void Finish() const
    {
        if (odd_ > 0 && odd_ * kBinaryShareDivisor > total_) {
            throw std::runtime_error(name_ + ": not a console log (" + std::to_string(odd_) +
                                     " of " + std::to_string(total_) + " bytes are not text)");
        }
    }

private:
    const std::string& name_;
    std::size_t odd_ = 0;
    std::size_t total_ = 0;
};

// Drops the terminal's escape sequences (ESC [ ... final byte, ESC and one byte).
std::string WithoutEscapes(std::string text)
{
    std::size_t at = text.find('\x1B');
    if (at == std::string::npos) {
        return text;
    }
    std::string out = text.substr(0, at);
    while (at < text.size()) {
        if (text[at] != '\x1B') {
            out.push_back(text[at++]);
            continue;
        }
        ++at;
        if (at < text.size() && text[at] == '[') {
            ++at;
            while (at < text.size() && (text[at] < 0x40 || text[at] > 0x7E)) {
                ++at;
            }
        }
        ++at;
    }
    return out;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// oryx run's log: "SECONDS.MICROS < TEXT" from the board, "> " sent, "# " notes. The
// direction and TEXT of such a line, matched in one pass whatever its length.
std::optional<std::pair<char, std::string_view>> Stamped(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && IsDigit(line[i])) {
        ++i;
    }
    constexpr std::size_t kMicroDigits = 6;
    if (i == 0 || i + 1 + kMicroDigits + 3 > line.size() || line[i] != '.') {
        return std::nullopt;
    }
    for (std::size_t k = 1; k <= kMicroDigits; ++k) {
        if (!IsDigit(line[i + k])) {
            return std::nullopt;
        }
    }
    i += 1 + kMicroDigits;
    const char direction = line[i + 1];
    if (line[i] != ' ' || line[i + 2] != ' ' ||
        (direction != '<' && direction != '>' && direction != '#')) {
        return std::nullopt;
    }
    return std::make_pair(direction, line.substr(i + 3));
}

// One line of the file as the board sent it, or nothing for oryx run's own lines.
std::optional<std::string> BoardLine(std::string text)
{
    if (const auto stamped = Stamped(text)) {
        if (stamped->first != '<') {
            return std::nullopt;
        }
        const auto decoded = script::DecodeEscapes(stamped->second);
        text = decoded ? *decoded : std::string(stamped->second);
    }
    return WithoutEscapes(std::move(text));
}

void TakeLines(files::LineReader& reader, const std::function<void(LogLine&&)>& take)
{
    std::string text;
    int number = 0;
    while (reader.Next(text)) {
        ++number;
        if (auto line = BoardLine(text)) {
            take(LogLine{number, std::move(*line)});
        }
    }
}

// A temporary file, removed with its owner.
class Spool {
public:
    Spool()
    {
        path_ = (std::filesystem::temp_directory_path() / "oryx-log-XXXXXX").string();
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0) {
            throw std::runtime_error(std::string("cannot make a temporary file: ") +
                                     std::strerror(errno));
        }
    }
    ~Spool()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void Write(std::string_view bytes)
    {
        if (!files::WriteAll(fd_, bytes)) {
            throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
        }
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

void ReadConsoleLog(const std::string& path, const std::function<void(LogLine&&)>& take)
{
    // A pipe can be read once: it is checked as it comes (binary data ends it early) and
    // kept in a temporary file for its lines.
    const bool plain = files::IsPlainFile(path);
    std::optional<Spool> spool;
    if (!plain) {
        spool.emplace();
    }
    TextCheck check(path);
    std::size_t total = 0;
    files::ReadChunks(path, [&](std::string_view chunk) {
        check.Add(chunk);
        if (spool) {
            total += chunk.size();
            if (total > kMostPipedLogBytes) {
                throw std::runtime_error(path + ": larger than " +
                                         std::to_string(kMostPipedLogBytes) +
                                         " bytes, the limit for a log through a pipe");
            }
            spool->Write(chunk);
        }
    });
    check.Finish();
    files::LineReader reader(spool ? spool->Path() : path, kLongestLogLine);
    TakeLines(reader, take);
}

}  // namespace tool
