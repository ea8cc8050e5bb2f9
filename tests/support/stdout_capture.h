// Captures what the code under test writes to standard output (printf, puts) while
// the object lives, so a test can compare the bytes exactly. gtest's own output is
// untouched: standard output is restored when the capture ends.
#pragma once

#include <cstdio>
#include <string>

class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        saved_ = stdout;
        stream_ = open_memstream(&buffer_, &size_);
        stdout = stream_;
    }
    ~StdoutCapture()
    {
        Stop();
        std::free(buffer_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Everything written so far.
    std::string Text()
    {
        std::fflush(stream_ != nullptr ? stream_ : stdout);
        return std::string(buffer_ != nullptr ? buffer_ : "", size_);
    }

private:
    void Stop()
    {
        if (stream_ == nullptr) {
            return;
        }
        std::fflush(stream_);
        stdout = saved_;
        std::fclose(stream_);
        stream_ = nullptr;
    }

    FILE* saved_ = nullptr;
    FILE* stream_ = nullptr;
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
};
