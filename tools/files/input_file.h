// An input of a host program read within a bound: a plain file, a pipe, a FIFO or a
// device is read to its end the same way, so `<(cat bench.toml)` means its contents.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace files {

// The whole of `path`; throws std::runtime_error ("PATH: why") if it cannot be read, is
// a folder, or holds more than `limit` bytes (`what` names it in that message).
std::string ReadInput(const std::string& path, std::size_t limit, const char* what);

// True when `path` names a plain file (which can be read twice), not a pipe or device.
bool IsPlainFile(const std::string& path);

// Hands the bytes of `path` to `take` a chunk at a time; throws as ReadInput does.
void ReadChunks(const std::string& path, const std::function<void(std::string_view)>& take);

// The lines of `path` one at a time (LF, CR LF or CR alone ends one), a bounded buffer
// whatever the file's size: a line longer than `longest` bytes is cut there (the rest
// of it dropped) and counted. Throws as ReadInput does on a file that cannot be read,
// and on a line longer than `refused` bytes (0: none), so an endless line (/dev/zero)
// ends the reading.
class LineReader {
public:
    LineReader(const std::string& path, std::size_t longest, std::size_t refused = 0);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line (without its end) into `line`; false at the end of the file.
    bool Next(std::string& line);
    // Lines cut so far.
    std::size_t CutLines() const { return cut_; }

private:
    bool Fill();

    std::string path_;
    std::size_t longest_;
    std::size_t refused_ = 0;
    int fd_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;
    bool end_ = false;
    bool after_cr_ = false;
    std::size_t cut_ = 0;
};

}  // namespace files
