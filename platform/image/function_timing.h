// What the image's chosen functions cost, call by call: the time from a function's first
// instruction to the return into its caller, interrupts taken meanwhile included, as a
// cycle counter read around the call on the chip would see it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board.h"

namespace image {

class FunctionTiming {
public:
    void Track(std::string name, uint32_t entry);
    // At the start of each block of the image, with the stack pointer and link register
    // as they stand (read only when a tracked function starts or may return).
    template <typename ReadRegister>
    void OnBlock(uint32_t address, sim::Ticks now, ReadRegister&& read)
    {
        if (address != awaited_ && (address < lowest_ || address > highest_)) {
            return;
        }
        Observe(address, now, read(kStackPointer), read(kLinkRegister));
    }
    // One line per function: calls, mean and longest cycles at `hz`.
    void Report(std::FILE* out, uint64_t hz) const;

    static constexpr int kStackPointer = 0;
    static constexpr int kLinkRegister = 1;

private:
    struct Tracked {
        std::string name;
        uint32_t entry = 0;
        bool inside = false;
        uint32_t return_to = 0;
        uint32_t stack = 0;
        sim::Ticks started = 0;
        uint64_t calls = 0;
        sim::Ticks total = 0;
        sim::Ticks longest = 0;
    };
    void Observe(uint32_t address, sim::Ticks now, uint32_t sp, uint32_t lr);
    void Refresh();

    std::vector<Tracked> tracked_;
    uint32_t lowest_ = UINT32_MAX;  // the entries' span, for the quick test
    uint32_t highest_ = 0;
    uint32_t awaited_ = UINT32_MAX;  // a return address some call waits for
};

}  // namespace image
