// Image mode: the board image itself, as flashed, runs on an emulated Cortex-M4 against
// the simulated board (the same register blocks, models, chip rules, access costs,
// busy-wait detector, faults and bench as the host build's firmware).
#pragma once

#include <cstdint>

#include "elf_image.h"

namespace image {

struct ImageRunOptions {
    // What the image's millisecond tick holds once its start-up code has run.
    uint32_t tick_start = 0;
    // At the end, on standard error: how deep the stack went, against its reserve.
    bool report_stack = false;
};

// Starts the image from reset as the chip does (stack pointer and entry from the vector
// table at 0) on the board the bench has set up. Never returns: the process ends through
// sim::Exit, as with the host build's firmware.
[[noreturn]] void RunImage(LoadedImage image, const ImageRunOptions& options);

// The non-maskable interrupt's request (the clock security system's, which the board
// tells through its NMI listener): taken before anything else at the next block.
void RequestNmi();

// `bytes` bytes of the running image's SRAM at `address`; false (and zeros) outside it or
// before the image runs.
bool ReadImageMemory(uint32_t address, void* out, uint32_t bytes);

}  // namespace image
