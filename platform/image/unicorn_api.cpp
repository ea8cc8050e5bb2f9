#include "unicorn_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace image {

namespace {

// Debian's libunicorn2 (2.0.x).
constexpr const char* kLibrary = "libunicorn.so.2";

template <typename Function>
void Load(void* library, const char* name, Function& function)
{
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "oryx-sim: the Unicorn engine (%s) lacks %s\n", kLibrary, name);
        std::exit(EXIT_FAILURE);
    }
    function = reinterpret_cast<Function>(symbol);
}

UnicornApi LoadApi()
{
    void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr,
                     "oryx-sim: image mode needs the Unicorn engine (package libunicorn2): %s\n",
                     ::dlerror());
        std::exit(EXIT_FAILURE);
    }
    UnicornApi api{};
    Load(library, "uc_open", api.open);
    Load(library, "uc_close", api.close);
    Load(library, "uc_ctl", api.ctl);
    Load(library, "uc_mem_map_ptr", api.mem_map_ptr);
    Load(library, "uc_mmio_map", api.mmio_map);
    Load(library, "uc_hook_add", api.hook_add);
    Load(library, "uc_hook_del", api.hook_del);
    Load(library, "uc_emu_start", api.emu_start);
    Load(library, "uc_emu_stop", api.emu_stop);
    Load(library, "uc_reg_read", api.reg_read);
    Load(library, "uc_reg_write", api.reg_write);
    Load(library, "uc_strerror", api.strerror);
    return api;  // the library stays loaded for the process's life
}

}  // namespace

const UnicornApi& Unicorn()
{
    static const UnicornApi api = LoadApi();
    return api;
}

}  // namespace image
