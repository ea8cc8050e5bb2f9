// An output of a host program: it never destroys one of the program's inputs, and a
// write that fails or falls short is an error, never a silent loss.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace files {

// Throws std::runtime_error ("PATH: why") unless `path` can be written without harm: it
// is not empty, not a link, not a folder or other special file (a character device or a
// FIFO is taken), not one of `inputs` (by file identity, so another name or a hard link
// for an input is refused too) and its folder exists. Creates nothing.
void CheckOutput(const std::string& path, const std::vector<std::string>& inputs);

// Opens `path` for writing after the checks of CheckOutput, made again on the opened
// file itself (no link is followed); an existing file is emptied only once every check
// has passed. The open descriptor; throws as CheckOutput does.
int OpenOutput(const std::string& path, const std::vector<std::string>& inputs);

class OutputFile {
public:
    // Opened by OpenOutput.
    OutputFile(const std::string& path, const std::vector<std::string>& inputs);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws on a failed or short write.
    void Write(std::string_view bytes);
    // Throws if the file cannot be closed cleanly (the last bytes lost).
    void Close();

private:
    std::string path_;
    int fd_ = -1;
};

// Throws unless standard output is none of `inputs` (`>> input` would grow the file
// being read).
void CheckStdout(const std::vector<std::string>& inputs);

// All of `bytes` to `fd`, short writes continued; false (errno set) on failure.
bool WriteAll(int fd, std::string_view bytes);

// To standard output; throws ("standard output: cannot write: why") on failure.
void WriteStdout(std::string_view bytes);

// `text` to `path` as an OutputFile, or to standard output when `path` is empty.
void WriteOutput(const std::string& path, const std::vector<std::string>& inputs,
                 std::string_view text);

}  // namespace files
