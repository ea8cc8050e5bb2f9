// A peripheral's FIFO of a few bytes, held in place: its depth is the hardware's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

template <std::size_t Depth>
class ByteFifo {
public:
    std::size_t Size() const { return count_; }
    bool Empty() const { return count_ == 0U; }
    // The oldest byte; the FIFO must not be empty.
    uint8_t Front() const { return bytes_[head_]; }
    void PopFront()
    {
        head_ = (head_ + 1U) % Depth;
        --count_;
    }
    // The FIFO must not be full.
    void PushBack(uint8_t byte)
    {
        bytes_[(head_ + count_) % Depth] = byte;
        ++count_;
    }
    void Clear()
    {
        head_ = 0U;
        count_ = 0U;
    }

private:
    std::array<uint8_t, Depth> bytes_{};
    std::size_t head_ = 0U;
    std::size_t count_ = 0U;
};

}  // namespace sim
