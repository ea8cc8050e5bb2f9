// A struct member of one of the image's variables, found through its DWARF data as a
// debugger finds it: the variable's entry by its address, its type through typedefs and
// qualifiers to the struct, class or union, and the member by name (`a.b.c` nests).
#pragma once

#include <cstdint>
#include <string>

#include "elf_image.h"

namespace image {

enum class MemberKind : uint8_t { kSigned, kUnsigned, kFloat };

struct Member {
    uint32_t offset = 0;  // from the variable's start
    uint32_t bytes = 0;
    MemberKind kind = MemberKind::kSigned;
};

// The member `path` of the variable at `address`. Throws std::runtime_error naming what
// is missing (no DWARF data, no entry for the variable, no such member, a bit-field) or
// malformed in the data; the reading is bounded by the sections' sizes.
Member FindMember(const DebugSections& debug, uint32_t address, const std::string& path);

}  // namespace image
