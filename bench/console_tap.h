// The bench's end of the console wire: every byte the board transmits is passed on to
// the output (standard output, the terminal or the pseudo-terminal) exactly as sent,
// and complete lines are kept for the script's expectations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

class ConsoleTap {
public:
    // `emit` gets the bytes in order; `flush_each_byte` for interactive outputs.
    using Emit = std::function<void(const char* data, std::size_t size)>;
    ConsoleTap(Emit emit, bool flush_each_byte);

    void OnByte(uint8_t byte);
    void Flush();

    // Complete lines (without their CR LF) in the order received.
    const std::vector<std::string>& Lines() const { return lines_; }
    // Called after each complete line.
    void SetLineListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    Emit emit_;
    bool flush_each_byte_;
    std::string pending_output_;
    std::string partial_line_;
    std::vector<std::string> lines_;
    std::function<void()> listener_;
};

}  // namespace bench
