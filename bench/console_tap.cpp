/*
 * Passes the board's bytes to the output in batches and cuts the same stream into lines for the
 * script.
 */
#include "console_tap.h"

namespace bench {

namespace {
constexpr std::size_t kOutputChunk = 4096;
}

ConsoleTap::ConsoleTap(Emit emit, bool flush_each_byte)
    : emit_(std::move(emit)), flush_each_byte_(flush_each_byte)
{
}

void ConsoleTap::OnByte(uint8_t byte)
{
    pending_output_.push_back(static_cast<char>(byte));
    if (flush_each_byte_ || pending_output_.size() >= kOutputChunk) {
        // Unless every byte is flushed, up to 4095 bytes wait here until someone calls Flush().
        Flush();
    }
    if (byte == '\n') {
        std::string line = std::move(partial_line_);
        // A moved-from string has no guaranteed content, so it is emptied explicitly.
        partial_line_.clear();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines_.push_back(std::move(line));
        if (listener_) {
            listener_();
        }
    } else {
        partial_line_.push_back(static_cast<char>(byte));
    }
}

void ConsoleTap::Flush()
{
    if (!pending_output_.empty()) {
        emit_(pending_output_.data(), pending_output_.size());
        pending_output_.clear();
    }
}

}  // namespace bench
