// The board image as the simulated chip holds it after st-flash: the loadable segments
// of a 32-bit little-endian ARM ELF, placed in the flash and SRAM of the STM32G474, and
// the image's symbols for naming addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image {

inline constexpr uint32_t kFlashBase = 0x08000000U;
inline constexpr uint32_t kFlashBytes = 512U * 1024U;
inline constexpr uint32_t kSramBase = 0x20000000U;
inline constexpr uint32_t kSramBytes = 128U * 1024U;
// An image file larger than this is no board image (the flash holds 512 KB; the rest is
// symbols and debug data).
inline constexpr uint64_t kMaxElfBytes = 64ULL * 1024ULL * 1024ULL;

struct ElfSymbol {
    uint32_t address = 0;  // the Thumb bit of a function cleared
    uint32_t size = 0;
    bool function = false;
    std::string name;
};

// The DWARF sections that describe the image's variables and their types (empty where
// the file has none).
struct DebugSections {
    std::vector<uint8_t> info;
    std::vector<uint8_t> abbrev;
    std::vector<uint8_t> str;
    std::vector<uint8_t> line_str;
};

struct LoadedImage {
    std::vector<uint8_t> flash;      // kFlashBytes, erased (0xFF) where the image puts nothing
    std::vector<uint8_t> sram;       // kSramBytes, zero where the image puts nothing
    std::vector<ElfSymbol> symbols;  // functions, objects and linker names, by address
    DebugSections debug;
};

// Reads and checks the file: a 32-bit little-endian ARM executable whose loadable
// segments lie in the flash or the SRAM (loaded at their physical addresses, as a
// programmer writes them) and whose vector table gives a stack pointer and a Thumb reset
// entry. Throws std::runtime_error naming what is wrong.
LoadedImage LoadElf(const std::string& path);

// The symbol whose extent holds `address` (a function's by preference), or null.
const ElfSymbol* SymbolAt(const LoadedImage& image, uint32_t address);
// The symbol of that name, or null.
const ElfSymbol* FindSymbol(const LoadedImage& image, const std::string& name);
// A function's name as its source gives it: demangled, without its parameters.
std::string SourceName(const ElfSymbol& symbol);
// The function (or the variable) of that source name, or null.
const ElfSymbol* FindFunction(const LoadedImage& image, const std::string& name);
const ElfSymbol* FindVariable(const LoadedImage& image, const std::string& name);

}  // namespace image
