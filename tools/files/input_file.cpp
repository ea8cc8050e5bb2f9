#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace files {

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;

std::runtime_error Unreadable(const std::string& path, const std::string& why)
{
    return std::runtime_error(path + ": cannot read: " + why);
}

int OpenInput(const std::string& path)
{
    if (path.empty()) {
        throw std::runtime_error("an input file's name is empty");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw Unreadable(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const std::string why = S_ISDIR(info.st_mode) ? "it is a folder" : std::strerror(errno);
        ::close(fd);
        throw Unreadable(path, why);
    }
    return fd;
}

// Up to `size` bytes into `data`; the count read, 0 at the end; throws on an error.
std::size_t ReadSome(int fd, const std::string& path, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw Unreadable(path, std::strerror(errno));
        }
    }
}

}  // namespace

std::string ReadInput(const std::string& path, std::size_t limit, const char* what)
{
    const int fd = OpenInput(path);
    std::string bytes;
    try {
        for (;;) {
            const std::size_t had = bytes.size();
            bytes.resize(had + kChunk);
            const std::size_t n = ReadSome(fd, path, bytes.data() + had, kChunk);
            bytes.resize(had + n);
            if (n == 0) {
                break;
            }
            if (bytes.size() > limit) {
                throw std::runtime_error(path + ": larger than " + std::to_string(limit) +
                                         " bytes, the limit for " + what);
            }
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return bytes;
}

bool IsPlainFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void ReadChunks(const std::string& path, const std::function<void(std::string_view)>& take)
{
    const int fd = OpenInput(path);
    try {
        std::string chunk(kChunk, '\0');
        for (std::size_t n = ReadSome(fd, path, chunk.data(), kChunk); n > 0;
             n = ReadSome(fd, path, chunk.data(), kChunk)) {
            take(std::string_view(chunk.data(), n));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

LineReader::LineReader(const std::string& path, std::size_t longest, std::size_t refused)
    : path_(path), longest_(longest), refused_(refused), fd_(OpenInput(path))
{
}

LineReader::~LineReader()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool LineReader::Fill()
{
    if (end_) {
        return false;
    }
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kChunk);
    const std::size_t n = ReadSome(fd_, path_, buffer_.data() + had, kChunk);
    buffer_.resize(had + n);
    end_ = n == 0;
    return n > 0;
}

bool LineReader::Next(std::string& line)
{
    line.clear();
    bool cut = false;
    std::size_t length = 0;
    for (;;) {
        // A CR LF pair is one end: the LF after a CR that ended a line is skipped.
        if (after_cr_ && start_ < buffer_.size()) {
            after_cr_ = false;
            if (buffer_[start_] == '\n') {
                ++start_;
            }
        }
        const std::size_t end = buffer_.find_first_of("\r\n", start_);
        const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
        const std::size_t room = longest_ - line.size();
        const std::size_t take = std::min(stop - start_, room);
        line.append(buffer_, start_, take);
        cut = cut || take < stop - start_;
        length += stop - start_;
        if (refused_ != 0 && length > refused_) {
            throw std::runtime_error(path_ + ": a line longer than " + std::to_string(refused_) +
                                     " bytes");
        }
        if (end != std::string::npos) {
            after_cr_ = buffer_[end] == '\r';
            start_ = end + 1;
            cut_ += cut ? 1U : 0U;
            return true;
        }
        start_ = buffer_.size();
        if (!Fill()) {
            const bool any = !line.empty() || cut;
            cut_ += cut ? 1U : 0U;
            return any;
        }
    }
}

}  // namespace files
