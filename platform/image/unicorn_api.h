// The Unicorn engine's functions, loaded from its shared library at the first use: only a
// run in image mode loads the 19 MB library (every architecture), so a run of the host
// build costs nothing for it, not even its relocations at start-up.
#pragma once

#include <unicorn/unicorn.h>

namespace image {

struct UnicornApi {
    decltype(&uc_open) open;
    decltype(&uc_close) close;
    decltype(&uc_ctl) ctl;
    decltype(&uc_mem_map_ptr) mem_map_ptr;
    decltype(&uc_mmio_map) mmio_map;
    decltype(&uc_hook_add) hook_add;
    decltype(&uc_hook_del) hook_del;
    decltype(&uc_emu_start) emu_start;
    decltype(&uc_emu_stop) emu_stop;
    decltype(&uc_reg_read) reg_read;
    decltype(&uc_reg_write) reg_write;
    decltype(&uc_strerror) strerror;
};

// The engine; a missing library or function ends the program with a message naming it
// (exit code 1).
const UnicornApi& Unicorn();

}  // namespace image
