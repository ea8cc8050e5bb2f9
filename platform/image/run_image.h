// Image mode: the board image itself, as flashed, runs on an emulated Cortex-M4 against
// the simulated board (the same register blocks, models, chip rules, access costs,
// busy-wait detector, faults and bench as the host build's firmware).
#pragma once

#include <cstdint>

#include "elf_image.h"

namespace image {

// Starts the image from reset as the chip does (stack pointer and entry from the vector
// table at 0) on the board the bench has set up; `tick_start` is what the image's
// millisecond tick holds once its start-up code has run. Never returns: the process ends
// through sim::Exit, as with the host build's firmware.
[[noreturn]] void RunImage(LoadedImage image, uint32_t tick_start);

}  // namespace image
