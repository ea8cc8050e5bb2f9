// Checks of the linked board image: the vector table at the reset address with every
// entry where it belongs, the memory layout and its reserves, the raw flash image, and
// that no code of the program's own calls the allocator. Reads the ELF file, the .bin
// and the linker map (with its cross-reference table) given on the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// main fills these three paths in before RUN_ALL_TESTS, and the suite set-up reads the first of
// them, so nothing that runs as a static initialiser may depend on them.
std::string g_elf_path;
std::string g_bin_path;
std::string g_map_path;

constexpr uint32_t kFlashOrigin = 0x08000000U;
constexpr uint32_t kFlashSize = 512U * 1024U;
constexpr uint32_t kSramOrigin = 0x20000000U;
constexpr uint32_t kSramSize = 128U * 1024U;
// 16 system entries and 102 device entries make 118 words, so the whole table takes 472 bytes.
// Device interrupt n is entry 16 + n.
constexpr uint32_t kSystemEntries = 16U;
constexpr uint32_t kDeviceEntries = 102U;

// A file that cannot be opened gives an empty vector, not an error. Callers therefore check the
// size before they read: the Elf constructor wants 52 bytes, the raw image test a full vector
// table.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian word byte by byte, so neither alignment nor the host's byte order matters:
// 00 00 02 20 gives 0x20020000. Each byte is widened before its shift, since a byte of 0x80 or
// more moved up by 24 would not fit a signed int. Past the end, at() throws.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes.at(at)) | (static_cast<uint32_t>(bytes.at(at + 1U)) << 8U) |
           (static_cast<uint32_t>(bytes.at(at + 2U)) << 16U) |
           (static_cast<uint32_t>(bytes.at(at + 3U)) << 24U);
}

uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes.at(at) | (bytes.at(at + 1U) << 8U));
}

// The constructor fills this by position, so the order of the fields must stay as it is. For a
// symbol table, link is the index of the section that holds its names.
struct Section {
    std::string name;
    uint32_t type;
    uint32_t flags;
    uint32_t address;
    uint32_t offset;
    uint32_t size;
    uint32_t link;
};

struct Symbol {
    uint32_t value;
    uint32_t size;
};

// The little of ELF32 the checks need: sections and the symbol table.
class Elf {
public:
    // Every early return leaves valid_ false and the tables empty. An offset that leads a Le32 or
    // Le16 read past the end of the file throws from at() instead.
    explicit Elf(const std::string& path) : bytes_(ReadFile(path))
    {
        // 52 bytes is the size of an ELF32 header. Byte 4 must say 32-bit and byte 5
        // little-endian, because the offsets and Le32 below hold for that form only. The magic is
        // split into two literals because E is a hex digit and would be taken into the \x7F
        // escape.
        if (bytes_.size() < 52U ||
            std::memcmp(bytes_.data(),
                        "\x7F"
                        "ELF",
                        4U) != 0 ||
            bytes_[4] != 1U || bytes_[5] != 1U) {
            return;
        }
        const uint32_t shoff = Le32(bytes_, 32U);
        const uint16_t shentsize = Le16(bytes_, 46U);
        const uint16_t shnum = Le16(bytes_, 48U);
        const uint16_t shstrndx = Le16(bytes_, 50U);
        std::vector<Section> raw;
        for (uint16_t i = 0U; i < shnum; ++i) {
            const size_t at = shoff + static_cast<size_t>(i) * shentsize;
            // The name is still only an offset into a string table that may come later in the
            // file, so it is parked here as decimal text and replaced once all headers are read.
            raw.push_back({std::to_string(Le32(bytes_, at)), Le32(bytes_, at + 4U),
                           Le32(bytes_, at + 8U), Le32(bytes_, at + 12U), Le32(bytes_, at + 16U),
                           Le32(bytes_, at + 20U), Le32(bytes_, at + 24U)});
        }
        // The reference stays good through the loop below, which rewrites names but never adds or
        // removes an element.
        const Section& names = raw.at(shstrndx);
        for (Section& s : raw) {
            s.name = CString(names.offset + static_cast<uint32_t>(std::stoul(s.name)));
        }
        sections_ = raw;
        for (const Section& s : sections_) {
            if (s.type != 2U) {  // SHT_SYMTAB
                continue;
            }
            const Section& strings = sections_.at(s.link);
            // A symbol entry is 16 bytes: name offset first, value at +4, size at +8. The bound
            // keeps an incomplete last entry from being read.
            for (uint32_t at = s.offset; at + 16U <= s.offset + s.size; at += 16U) {
                const std::string name = CString(strings.offset + Le32(bytes_, at));
                if (!name.empty()) {
                    // When several symbols share a name, as local ones from different sources can,
                    // the last one read replaces the others.
                    symbols_[name] = {Le32(bytes_, at + 4U), Le32(bytes_, at + 8U)};
                }
            }
        }
        valid_ = true;
    }

    bool Valid() const { return valid_; }
    const std::vector<Section>& Sections() const { return sections_; }
    const std::map<std::string, Symbol>& Symbols() const { return symbols_; }

    bool Has(const std::string& name) const { return symbols_.count(name) != 0U; }
    // An absent symbol reads as 0xFFFFFFFF, which lies in neither flash nor SRAM, so a comparison
    // with a real address fails. Two absent symbols would compare equal; use Has where that
    // matters.
    uint32_t Value(const std::string& name) const
    {
        const auto it = symbols_.find(name);
        return it != symbols_.end() ? it->second.value : 0xFFFFFFFFU;
    }
    // The pointer refers into sections_, which does not change after construction, so it lives as
    // long as the Elf object. It is null when no section has the name.
    const Section* Find(const std::string& name) const
    {
        for (const Section& s : sections_) {
            if (s.name == name) {
                return &s;
            }
        }
        return nullptr;
    }
    // Meant for sections whose bytes are stored in the file, such as .data. A zero-initialised
    // section has an address and a size but no bytes at its offset.
    std::vector<uint8_t> Contents(const Section& s) const
    {
        return std::vector<uint8_t>(bytes_.begin() + s.offset, bytes_.begin() + s.offset + s.size);
    }

private:
    // Stops at a zero byte or at the end of the file, so an offset past the end gives an empty
    // string.
    std::string CString(size_t at) const
    {
        std::string text;
        while (at < bytes_.size() && bytes_[at] != 0U) {
            text.push_back(static_cast<char>(bytes_[at++]));
        }
        return text;
    }

    std::vector<uint8_t> bytes_;
    std::vector<Section> sections_;
    std::map<std::string, Symbol> symbols_;
    bool valid_ = false;
};

// The ELF file is parsed once for the suite and then only read, so the tests may run in any order.
class Image : public ::testing::Test {
protected:
    static void SetUpTestSuite() { elf_ = new Elf(g_elf_path); }
    static void TearDownTestSuite()
    {
        delete elf_;
        elf_ = nullptr;
    }
    // A fatal failure here keeps the test body from running, so no test looks up sections or
    // symbols in an image that was refused.
    void SetUp() override { ASSERT_TRUE(elf_->Valid()) << "cannot read " << g_elf_path; }

    static const Elf& elf() { return *elf_; }

    // Word `entry` of the vector table in the image.
    static uint32_t VectorEntry(uint32_t entry)
    {
        const Section* table = elf().Find(".isr_vector");
        // Entries are words, so device interrupt 18 is entry 34 and is read from byte 136.
        return Le32(elf().Contents(*table), entry * 4U);
    }

    static Elf* elf_;
};

Elf* Image::elf_ = nullptr;

TEST_F(Image, VectorTableIsAtTheResetAddressWithItsFullSize)
{
    const Section* table = elf().Find(".isr_vector");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->address, kFlashOrigin);
    EXPECT_EQ(elf().Value("g_pfnVectors"), kFlashOrigin);
    EXPECT_EQ(elf().Symbols().at("g_pfnVectors").size, (kSystemEntries + kDeviceEntries) * 4U);
    // The symbol's size covers the table as written; the section's size also shows anything else
    // the link placed beside it.
    EXPECT_EQ(table->size, (kSystemEntries + kDeviceEntries) * 4U);
}

TEST_F(Image, VectorTableEntriesAreWhereTheyBelong)
{
    // Entries 0..15: stack top, reset and the system exceptions; 0 marks a reserved slot.
    const char* const system[kSystemEntries] = {"_estack",
                                                "Reset_Handler",
                                                "NMI_Handler",
                                                "HardFault_Handler",
                                                "MemManage_Handler",
                                                "BusFault_Handler",
                                                "UsageFault_Handler",
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                "SVC_Handler",
                                                "DebugMon_Handler",
                                                nullptr,
                                                "PendSV_Handler",
                                                "SysTick_Handler"};
    EXPECT_EQ(VectorEntry(0U), elf().Value("_estack")) << "the stack top has no Thumb bit";
    for (uint32_t entry = 1U; entry < kSystemEntries; ++entry) {
        if (system[entry] == nullptr) {
            EXPECT_EQ(VectorEntry(entry), 0U) << "reserved entry " << entry;
            continue;
        }
        // Checked before the comparison, so a missing handler is reported by its name and not as a
        // wrong address.
        ASSERT_TRUE(elf().Has(system[entry])) << system[entry];
        // Bit 0 of a vector selects Thumb state. Setting it on the expected side works whether or
        // not the symbol's value already carries it: 0x080020D0 and 0x080020D1 both give
        // 0x080020D1.
        EXPECT_EQ(VectorEntry(entry), elf().Value(system[entry]) | 1U)
            << "entry " << entry << " is " << system[entry] << " in Thumb state";
    }

    // Device interrupts 0..101: ADC1_2 at 18, the reserved AES slot 85, Default_Handler
    // everywhere else.
    const uint32_t default_handler = elf().Value("Default_Handler") | 1U;
    for (uint32_t irq = 0U; irq < kDeviceEntries; ++irq) {
        uint32_t expected = default_handler;
        if (irq == 18U) {
            expected = elf().Value("ADC1_2_IRQHandler") | 1U;
        } else if (irq == 85U) {
            expected = 0U;
        }
        EXPECT_EQ(VectorEntry(kSystemEntries + irq), expected) << "device interrupt " << irq;
    }
    // The loops above would also pass if these names were mere aliases of Default_Handler, so
    // their addresses have to differ from it.
    EXPECT_NE(elf().Value("ADC1_2_IRQHandler"), elf().Value("Default_Handler"));
    EXPECT_NE(elf().Value("SysTick_Handler"), elf().Value("Default_Handler"));
}

TEST_F(Image, StackTopAndReservesAreAsLaidOut)
{
    EXPECT_EQ(elf().Value("_estack"), kSramOrigin + kSramSize);
    EXPECT_EQ(VectorEntry(0U), kSramOrigin + kSramSize);
    // These two symbols carry a size as their value; they are not addresses of anything.
    EXPECT_EQ(elf().Value("_Min_Heap_Size"), 0x800U);
    EXPECT_EQ(elf().Value("_Min_Stack_Size"), 0x400U);

    // Data, then zero-initialised data, then the heap from _end; both reserves fit
    // below the stack top.
    EXPECT_EQ(elf().Value("_sdata"), kSramOrigin);
    // The comparisons allow equality for empty sections and gaps for alignment.
    EXPECT_LE(elf().Value("_edata"), elf().Value("_sbss"));
    EXPECT_LE(elf().Value("_sbss"), elf().Value("_ebss"));
    EXPECT_LE(elf().Value("_ebss"), elf().Value("_end"));
    EXPECT_EQ(elf().Value("_end") % 8U, 0U);
    // The reserves add up to 0xC00 bytes, so with the stack top at 0x20020000 the heap may start
    // no higher than 0x2001F400.
    EXPECT_LE(elf().Value("_end") + 0x800U + 0x400U, elf().Value("_estack"));
}

TEST_F(Image, EverySectionLiesInFlashOrSram)
{
    for (const Section& s : elf().Sections()) {
        // Sections without this flag, such as debug information and the symbol table, take no room
        // on the target, so their addresses mean nothing here.
        if ((s.flags & 0x2U) == 0U || s.size == 0U) {  // SHF_ALLOC
            continue;
        }
        // The end is exclusive, so a section may fill its memory to the last byte, but it may not
        // straddle two memories. The address is where the section runs, which for .data is SRAM.
        const bool in_flash =
            s.address >= kFlashOrigin && s.address + s.size <= kFlashOrigin + kFlashSize;
        const bool in_sram =
            s.address >= kSramOrigin && s.address + s.size <= kSramOrigin + kSramSize;
        EXPECT_TRUE(in_flash || in_sram) << s.name << " at 0x" << std::hex << s.address;
    }
}

TEST_F(Image, RawImageStartsWithTheTableAndHoldsTheDataImage)
{
    const std::vector<uint8_t> bin = ReadFile(g_bin_path);
    ASSERT_GE(bin.size(), (kSystemEntries + kDeviceEntries) * 4U);
    EXPECT_LE(bin.size(), kFlashSize);
    for (uint32_t entry = 0U; entry < kSystemEntries + kDeviceEntries; ++entry) {
        // Stops at the first difference; an image shifted by one word would otherwise report
        // nearly every entry.
        ASSERT_EQ(Le32(bin, entry * 4U), VectorEntry(entry)) << "entry " << entry;
    }
    // What the reset code copies from _sidata is the initialised data.
    const Section* data = elf().Find(".data");
    ASSERT_NE(data, nullptr);
    // The .bin begins at the flash origin, so a load address of 0x08004000 is byte 0x4000 of the
    // file.
    const uint32_t load = elf().Value("_sidata") - kFlashOrigin;
    const std::vector<uint8_t> contents = elf().Contents(*data);
    // Has to be fatal: std::equal below is given no end for the .bin and would read past it.
    ASSERT_LE(load + contents.size(), bin.size());
    EXPECT_TRUE(std::equal(contents.begin(), contents.end(), bin.begin() + load));
}

TEST_F(Image, TheProgramAddsNoStaticConstructors)
{
    // The reset code runs the library's initialisers only; a constructor of the
    // program's own would run before main with nothing of the board set up.
    for (const auto& [name, symbol] : elf().Symbols()) {
        // GCC gives a source's start-up initialiser this prefix. rfind from position 0 matches
        // only at the start of the name, so the result 0 means the prefix is there.
        EXPECT_NE(name.rfind("_GLOBAL__sub_I_", 0), 0U) << name;
    }
}

// The cross-reference table of the map: for each symbol, the files that define or
// reference it.
std::map<std::string, std::vector<std::string>> CrossReferences(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    // Consumes everything up to and including the title. Without a title the stream is at its end,
    // the table stays empty, and the caller asserts on that.
    while (std::getline(in, line) && line.rfind("Cross Reference Table", 0) != 0U) {
    }
    std::map<std::string, std::vector<std::string>> table;
    std::string symbol;
    while (std::getline(in, line)) {
        if (line.empty() || line.rfind("Symbol", 0) == 0U) {
            continue;
        }
        std::istringstream fields(line);
        // A line that starts in the first column names a new symbol; an indented one adds a file
        // to the symbol before it, which is why symbol outlives the loop body.
        if (line[0] != ' ') {
            fields >> symbol;
        }
        std::string file;
        // Takes the rest of the line, so a path with spaces stays whole. After a symbol alone on
        // its line nothing is left, and the files come from the indented lines that follow.
        std::getline(fields >> std::ws, file);
        if (!file.empty()) {
            table[symbol].push_back(file);
        }
    }
    return table;
}

// An object of this project's build, as opposed to the toolchain's libraries.
bool IsOwnCode(const std::string& file)
{
    // Looks anywhere in the entry, so a member listed as archive(member) is recognised by either
    // part. Toolchain members ending in .o do not match .obj.
    return file.find("liboryx") != std::string::npos || file.find(".obj") != std::string::npos;
}

TEST_F(Image, OnlyTheStandardLibraryAllocates)
{
    const auto table = CrossReferences(g_map_path);
    // An empty table would let the loop below pass without having checked anything.
    ASSERT_FALSE(table.empty()) << "no cross-reference table in " << g_map_path;
    ASSERT_TRUE(table.count("_sbrk") != 0U) << "the library's heap hook is linked";

    size_t allocators_seen = 0U;
    for (const auto& [symbol, files] : table) {
        // _Znw and _Zna begin the mangled names of operator new and operator new[], so the
        // prefixes cover every overload.
        const bool allocator = symbol == "malloc" || symbol == "_malloc_r" || symbol == "calloc" ||
                               symbol == "_calloc_r" || symbol == "realloc" ||
                               symbol == "_realloc_r" || symbol == "free" || symbol == "_free_r" ||
                               symbol.rfind("_Znw", 0) == 0U || symbol.rfind("_Zna", 0) == 0U;
        if (!allocator) {
            continue;
        }
        ++allocators_seen;
        for (const std::string& file : files) {
            EXPECT_FALSE(IsOwnCode(file)) << symbol << " is used by " << file;
        }
    }
    EXPECT_GT(allocators_seen, 0U) << "the standard library's malloc is expected in the map";

    // The heap hook is the board's, and only the library's reentrant wrapper calls it.
    const std::vector<std::string>& sbrk = table.at("_sbrk");
    // The linker lists the defining file first and the references after it, so the order kept by
    // CrossReferences matters and the loop below starts at 1.
    EXPECT_NE(sbrk.front().find("sysmem"), std::string::npos) << sbrk.front();
    for (size_t i = 1U; i < sbrk.size(); ++i) {
        EXPECT_FALSE(IsOwnCode(sbrk[i])) << "_sbrk is called by " << sbrk[i];
    }

    // No operator new of any form is in the image at all.
    for (const auto& [name, symbol] : elf().Symbols()) {
        EXPECT_FALSE(name.rfind("_Znw", 0) == 0U || name.rfind("_Zna", 0) == 0U) << name;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own options, so the program name and three paths
    // remain. Status 2 keeps a wrong call apart from a failed test, which gives 1.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s image.elf image.bin image.map\n", argv[0]);
        return 2;
    }
    g_elf_path = argv[1];
    g_bin_path = argv[2];
    g_map_path = argv[3];
    return RUN_ALL_TESTS();
}
