#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace files {

namespace {

std::runtime_error Refusal(const std::string& path, const std::string& why)
{
    return std::runtime_error(path + ": cannot write: " + why);
}

// A kind of file an output may be: a plain file, or a device or FIFO that takes bytes.
bool Writable(mode_t mode)
{
    return S_ISREG(mode) || S_ISCHR(mode) || S_ISFIFO(mode);
}

void CheckKindAndInputs(const std::string& path, const struct stat& target,
                        const std::vector<std::string>& inputs)
{
    if (S_ISDIR(target.st_mode)) {
        throw Refusal(path, "it is a folder");
    }
    if (!Writable(target.st_mode)) {
        throw Refusal(path, "not a file");
    }
    for (const std::string& input : inputs) {
        struct stat other {};
        if (!input.empty() && ::stat(input.c_str(), &other) == 0 && other.st_dev == target.st_dev &&
            other.st_ino == target.st_ino) {
            throw Refusal(path, "it is the input " + input);
        }
    }
}

}  // namespace

void CheckOutput(const std::string& path, const std::vector<std::string>& inputs)
{
    if (path.empty()) {
        throw std::runtime_error("an output file's name is empty");
    }
    struct stat target {};
    if (::lstat(path.c_str(), &target) == 0) {
        if (S_ISLNK(target.st_mode)) {
            throw Refusal(path, "it is a link (name the file itself)");
        }
        CheckKindAndInputs(path, target, inputs);
        if (::access(path.c_str(), W_OK) != 0) {
            throw Refusal(path, std::strerror(errno));
        }
        return;
    }
    if (errno != ENOENT) {
        throw Refusal(path, std::strerror(errno));
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    struct stat where {};
    if (::stat(folder.c_str(), &where) != 0) {
        throw Refusal(path, "its folder " + folder + ": " + std::strerror(errno));
    }
    if (!S_ISDIR(where.st_mode)) {
        throw Refusal(path, folder + " is not a folder");
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw Refusal(path, "its folder " + folder + ": " + std::strerror(errno));
    }
}

int OpenOutput(const std::string& path, const std::vector<std::string>& inputs)
{
    CheckOutput(path, inputs);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw Refusal(path, errno == ELOOP ? "it is a link" : std::strerror(errno));
    }
    struct stat opened {};
    try {
        if (::fstat(fd, &opened) != 0) {
            throw Refusal(path, std::strerror(errno));
        }
        CheckKindAndInputs(path, opened, inputs);
        if (S_ISREG(opened.st_mode) && ::ftruncate(fd, 0) != 0) {
            throw Refusal(path, std::strerror(errno));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

OutputFile::OutputFile(const std::string& path, const std::vector<std::string>& inputs)
    : path_(path), fd_(OpenOutput(path, inputs))
{
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void OutputFile::Write(std::string_view bytes)
{
    if (fd_ < 0 || !WriteAll(fd_, bytes)) {
        throw Refusal(path_, fd_ < 0 ? "already closed" : std::strerror(errno));
    }
}

void OutputFile::Close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        throw Refusal(path_, std::strerror(errno));
    }
}

void CheckStdout(const std::vector<std::string>& inputs)
{
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) {
        return;
    }
    for (const std::string& input : inputs) {
        struct stat other {};
        if (!input.empty() && ::stat(input.c_str(), &other) == 0 && other.st_dev == out.st_dev &&
            other.st_ino == out.st_ino) {
            throw std::runtime_error("standard output is the input " + input);
        }
    }
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void WriteStdout(std::string_view bytes)
{
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        throw std::runtime_error(std::string("standard output: cannot write: ") +
                                 std::strerror(errno));
    }
}

void WriteOutput(const std::string& path, const std::vector<std::string>& inputs,
                 std::string_view text)
{
    if (path.empty()) {
        WriteStdout(text);
        return;
    }
    OutputFile file(path, inputs);
    file.Write(text);
    file.Close();
}

}  // namespace files
