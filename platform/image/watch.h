// Watched variables: the image's globals, found by their ELF symbols and read from its
// RAM at each trace row, as a debugger watches them on a board.
//
//   NAME            a variable, read as its size says: 1, 2 or 4 bytes, signed (a
//                   4-byte one whose name says nothing else is an int32)
//   NAME.MEMBER     a struct's member by name, through the image's DWARF data (members
//                   nest: NAME.a.b), read as its type says
//   NAME+OFFSET     the bytes at OFFSET (decimal) within it (or within the member)
//   ...:TYPE        read as TYPE: i8, u8, i16, u16, i32, u32 or f32
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "elf_image.h"

namespace image {

enum class WatchType : uint8_t { kI8, kU8, kI16, kU16, kI32, kU32, kF32 };

struct Watched {
    std::string column;  // the trace column's name: the text as given
    uint32_t address = 0;
    WatchType type = WatchType::kI32;
};

// The comma-separated list as --watch gives it; throws std::runtime_error naming what
// is wrong (an unknown name, an offset or type outside the variable, a variable outside
// the SRAM).
std::vector<Watched> ParseWatch(const LoadedImage& image, const std::string& list);

// The values of `watched` now, each as ",VALUE", appended to `out`.
void AppendWatched(const std::vector<Watched>& watched, std::string& out);

}  // namespace image
