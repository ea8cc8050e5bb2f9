#include "elf_image.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace image {

namespace {

// A memory of the chip a segment may occupy.
struct Region {
    uint32_t base;
    uint32_t bytes;
    std::vector<uint8_t>* contents;
};

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(path + ": cannot be opened");
    }
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (file.read(chunk, sizeof(chunk)) || file.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + file.gcount());
        if (bytes.size() > kMaxElfBytes) {
            throw std::runtime_error(path + ": larger than any board image");
        }
    }
    return bytes;
}

template <typename Record>
Record RecordAt(const std::vector<uint8_t>& file, uint64_t offset)
{
    Record record{};
    std::memcpy(&record, file.data() + offset, sizeof(Record));
    return record;
}

// Whether [offset, offset + bytes) lies in the file.
bool InFile(const std::vector<uint8_t>& file, uint64_t offset, uint64_t bytes)
{
    return offset <= file.size() && bytes <= file.size() - offset;
}

// The region holding [address, address + bytes), or null.
Region* RegionOf(std::vector<Region>& regions, uint32_t address, uint32_t bytes)
{
    for (Region& region : regions) {
        if (address >= region.base && address - region.base <= region.bytes &&
            bytes <= region.bytes - (address - region.base)) {
            return &region;
        }
    }
    return nullptr;
}

void CheckHeader(const std::vector<uint8_t>& file, const Elf32_Ehdr& header)
{
    if (file.size() < sizeof(Elf32_Ehdr) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        throw std::runtime_error("not an ELF file");
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        throw std::runtime_error("not a 32-bit little-endian ELF file");
    }
    if (header.e_machine != EM_ARM || header.e_type != ET_EXEC) {
        throw std::runtime_error("not an ARM executable");
    }
    if (header.e_phentsize != sizeof(Elf32_Phdr) ||
        !InFile(file, header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf32_Phdr))) {
        throw std::runtime_error("its program headers lie outside the file");
    }
}

void LoadSegments(const std::vector<uint8_t>& file, const Elf32_Ehdr& header, LoadedImage& image)
{
    std::vector<Region> regions = {{kFlashBase, kFlashBytes, &image.flash},
                                   {kSramBase, kSramBytes, &image.sram}};
    bool loaded = false;
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        const auto segment =
            RecordAt<Elf32_Phdr>(file, header.e_phoff + uint64_t{index} * sizeof(Elf32_Phdr));
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::string which = "segment " + std::to_string(index);
        if (segment.p_filesz > segment.p_memsz ||
            !InFile(file, segment.p_offset, segment.p_filesz)) {
            throw std::runtime_error(which + " lies outside the file");
        }
        // Its contents as programmed (at the physical address) and where it lives when
        // the program runs (the virtual address: the SRAM of .data and .bss).
        Region* target = RegionOf(regions, segment.p_paddr, segment.p_filesz);
        if (target == nullptr || (segment.p_memsz > 0U &&
                                  RegionOf(regions, segment.p_vaddr, segment.p_memsz) == nullptr)) {
            throw std::runtime_error(which + " lies outside the flash and the SRAM");
        }
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(segment.p_offset), segment.p_filesz,
                    target->contents->begin() +
                        static_cast<std::ptrdiff_t>(segment.p_paddr - target->base));
        loaded = loaded || (segment.p_filesz > 0U && target->base == kFlashBase);
    }
    if (!loaded) {
        throw std::runtime_error("no segment is loaded into the flash");
    }
}

void CheckVectors(const LoadedImage& image)
{
    uint32_t stack = 0;
    uint32_t reset = 0;
    std::memcpy(&stack, image.flash.data(), sizeof(stack));
    std::memcpy(&reset, image.flash.data() + 4, sizeof(reset));
    const bool stack_in_sram = stack > kSramBase && stack <= kSramBase + kSramBytes;
    const bool reset_in_flash =
        (reset & 1U) != 0U && reset >= kFlashBase && reset - kFlashBase < kFlashBytes;
    if (!stack_in_sram || !reset_in_flash) {
        throw std::runtime_error(
            "its vector table gives no stack in the SRAM and Thumb reset entry in the flash");
    }
}

// The symbol table, if the file has one; a malformed one is refused.
void ReadSymbols(const std::vector<uint8_t>& file, const Elf32_Ehdr& header, LoadedImage& image)
{
    if (header.e_shnum == 0U) {
        return;
    }
    if (header.e_shentsize != sizeof(Elf32_Shdr) ||
        !InFile(file, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf32_Shdr))) {
        throw std::runtime_error("its section headers lie outside the file");
    }
    const auto section = [&](unsigned index) {
        return RecordAt<Elf32_Shdr>(file, header.e_shoff + uint64_t{index} * sizeof(Elf32_Shdr));
    };
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        const Elf32_Shdr table = section(index);
        if (table.sh_type != SHT_SYMTAB) {
            continue;
        }
        if (table.sh_link >= header.e_shnum || table.sh_entsize != sizeof(Elf32_Sym) ||
            !InFile(file, table.sh_offset, table.sh_size)) {
            throw std::runtime_error("its symbol table lies outside the file");
        }
        const Elf32_Shdr strings = section(table.sh_link);
        if (!InFile(file, strings.sh_offset, strings.sh_size)) {
            throw std::runtime_error("its symbol names lie outside the file");
        }
        for (uint64_t at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
            const auto symbol = RecordAt<Elf32_Sym>(file, table.sh_offset + at);
            const unsigned type = ELF32_ST_TYPE(symbol.st_info);
            // Functions, objects, and the linker script's global names (_estack, _end).
            const bool linker_name =
                type == STT_NOTYPE && ELF32_ST_BIND(symbol.st_info) == STB_GLOBAL;
            if ((type != STT_FUNC && type != STT_OBJECT && !linker_name) ||
                symbol.st_name >= strings.sh_size) {
                continue;
            }
            const char* name =
                reinterpret_cast<const char*>(file.data() + strings.sh_offset + symbol.st_name);
            const std::size_t length = strnlen(name, strings.sh_size - symbol.st_name);
            const bool function = type == STT_FUNC;
            image.symbols.push_back(ElfSymbol{function ? (symbol.st_value & ~1U) : symbol.st_value,
                                              symbol.st_size, function, std::string(name, length)});
        }
    }
    std::sort(image.symbols.begin(), image.symbols.end(),
              [](const ElfSymbol& a, const ElfSymbol& b) { return a.address < b.address; });
}

// The DWARF sections by name, if the file has them; one outside the file is refused.
void ReadDebugSections(const std::vector<uint8_t>& file, const Elf32_Ehdr& header,
                       LoadedImage& image)
{
    if (header.e_shnum == 0U || header.e_shstrndx >= header.e_shnum) {
        return;
    }
    const auto section = [&](unsigned index) {
        return RecordAt<Elf32_Shdr>(file, header.e_shoff + uint64_t{index} * sizeof(Elf32_Shdr));
    };
    const Elf32_Shdr names = section(header.e_shstrndx);
    if (!InFile(file, names.sh_offset, names.sh_size)) {
        throw std::runtime_error("its section names lie outside the file");
    }
    const struct {
        const char* name;
        std::vector<uint8_t>* contents;
    } wanted[] = {{".debug_info", &image.debug.info},
                  {".debug_abbrev", &image.debug.abbrev},
                  {".debug_str", &image.debug.str},
                  {".debug_line_str", &image.debug.line_str}};
    for (unsigned index = 0; index < header.e_shnum; ++index) {
        const Elf32_Shdr one = section(index);
        if (one.sh_type != SHT_PROGBITS || one.sh_name >= names.sh_size) {
            continue;
        }
        const char* name =
            reinterpret_cast<const char*>(file.data() + names.sh_offset + one.sh_name);
        const std::string text(name, strnlen(name, names.sh_size - one.sh_name));
        for (const auto& [wanted_name, contents] : wanted) {
            if (text != wanted_name) {
                continue;
            }
            if (!InFile(file, one.sh_offset, one.sh_size)) {
                throw std::runtime_error("its section " + text + " lies outside the file");
            }
            const auto begin = file.begin() + static_cast<std::ptrdiff_t>(one.sh_offset);
            contents->assign(begin, begin + static_cast<std::ptrdiff_t>(one.sh_size));
        }
    }
}

}  // namespace

LoadedImage LoadElf(const std::string& path)
{
    const std::vector<uint8_t> file = ReadFile(path);
    Elf32_Ehdr header{};
    if (file.size() >= sizeof(header)) {
        header = RecordAt<Elf32_Ehdr>(file, 0U);
    }
    LoadedImage image;
    image.flash.assign(kFlashBytes, 0xFFU);
    image.sram.assign(kSramBytes, 0U);
    try {
        CheckHeader(file, header);
        LoadSegments(file, header, image);
        CheckVectors(image);
        ReadSymbols(file, header, image);
        ReadDebugSections(file, header, image);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
    return image;
}

const ElfSymbol* SymbolAt(const LoadedImage& image, uint32_t address)
{
    const ElfSymbol* found = nullptr;
    for (const ElfSymbol& symbol : image.symbols) {
        if (symbol.address > address) {
            break;
        }
        const bool inside = address - symbol.address < std::max(symbol.size, 1U);
        if (inside && (found == nullptr || (symbol.function && !found->function))) {
            found = &symbol;
        }
    }
    return found;
}

const ElfSymbol* FindSymbol(const LoadedImage& image, const std::string& name)
{
    const auto match =
        std::find_if(image.symbols.begin(), image.symbols.end(),
                     [&name](const ElfSymbol& symbol) { return symbol.name == name; });
    return match == image.symbols.end() ? nullptr : &*match;
}

std::string SourceName(const ElfSymbol& symbol)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.name.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : symbol.name;
    std::free(demangled);
    // Functions of an unnamed namespace by their own name.
    const std::string unnamed = "(anonymous namespace)::";
    for (std::size_t at = name.find(unnamed); at != std::string::npos; at = name.find(unnamed)) {
        name.erase(at, unnamed.size());
    }
    return name.substr(0, name.find('('));
}

const ElfSymbol* FindFunction(const LoadedImage& image, const std::string& name)
{
    const auto match = std::find_if(
        image.symbols.begin(), image.symbols.end(),
        [&name](const ElfSymbol& symbol) { return symbol.function && SourceName(symbol) == name; });
    return match == image.symbols.end() ? nullptr : &*match;
}

const ElfSymbol* FindVariable(const LoadedImage& image, const std::string& name)
{
    const auto match =
        std::find_if(image.symbols.begin(), image.symbols.end(), [&name](const ElfSymbol& symbol) {
            return !symbol.function && symbol.size > 0U &&
                   (symbol.name == name || SourceName(symbol) == name);
        });
    return match == image.symbols.end() ? nullptr : &*match;
}

}  // namespace image
