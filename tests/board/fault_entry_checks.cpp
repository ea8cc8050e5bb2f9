// The image's fault handlers, as the processor would run them: each opens with the two
// stores that turn TIM1's outputs off (a software break into EGR, then CCER = 0) and
// uses no stack before them, so they act even when the fault came from the stack. The
// handlers are disassembled with the toolchain's objdump and their first instructions
// followed: only loads of constants (a literal-pool word or an immediate) may come
// before the stores. Error_Handler, called from ordinary code with a sound stack, may
// save registers first, but stores nothing else and calls nothing before them.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string g_objdump;
std::string g_elf_path;

// TIM1 at 0x4001_2C00: EGR at +0x14 (BG is bit 7), CCER at +0x20.
constexpr uint32_t kTim1Egr = 0x40012C14U;
constexpr uint32_t kTim1Ccer = 0x40012C20U;
constexpr uint32_t kEgrBg = 0x80U;

struct Store {
    uint32_t address;
    uint32_t value;
};

// What the first instructions of one function do, up to its second store.
struct Opening {
    std::vector<Store> stores;
    std::string problem;  // empty: nothing but constant loads before the stores
};

std::optional<uint32_t> Immediate(const std::string& text)
{
    std::smatch m;
    static const std::regex number(R"(#(-?)(0x[0-9a-fA-F]+|[0-9]+))");
    if (!std::regex_search(text, m, number)) {
        return std::nullopt;
    }
    const auto magnitude = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 0));
    return m[1].str().empty() ? magnitude : 0U - magnitude;
}

// Follows objdump's disassembly of one function (`objdump -d --no-show-raw-insn`).
// Registers are tracked while they hold known constants; anything other than a constant
// load or a store with known base and value ends the walk as a problem, and so does any
// stack use unless `may_save_registers` (then a push is let through).
Opening FollowOpening(const std::string& disassembly, bool may_save_registers)
{
    static const std::regex line_re(R"(^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$)");
    struct Line {
        uint32_t address;
        std::string mnemonic;
        std::string operands;
    };
    std::vector<Line> lines;
    std::map<uint32_t, uint32_t> words;
    std::istringstream in(disassembly);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line_re)) {
            continue;
        }
        const auto address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        if (m[2].str() == ".word") {
            words[address] = static_cast<uint32_t>(std::stoul(m[3].str(), nullptr, 0));
        } else {
            lines.push_back(Line{address, m[2].str(), m[3].str()});
        }
    }

    static const std::regex literal_load(R"(^(r\d+), \[pc, #\d+\]\s*@ \(([0-9a-f]+) )");
    static const std::regex immediate_move(R"(^(r\d+), (#.*)$)");
    static const std::regex store_re(R"(^(r\d+), \[(r\d+)(?:, (#[^\]]+))?\]$)");
    Opening opening;
    std::map<std::string, uint32_t> known;
    for (const Line& line : lines) {
        if (opening.stores.size() == 2U) {
            break;
        }
        const std::string& op = line.mnemonic;
        const std::string operands = std::regex_replace(line.operands, std::regex(R"(\s+$)"), "");
        std::smatch m;
        if (op == "push" && may_save_registers) {
            continue;
        }
        if (op == "ldr" && std::regex_search(operands, m, literal_load)) {
            const auto at = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
            if (words.count(at) != 0U) {
                known[m[1].str()] = words.at(at);
                continue;
            }
        } else if ((op == "movs" || op == "mov" || op == "mov.w" || op == "movw") &&
                   std::regex_match(operands, m, immediate_move) && Immediate(m[2].str())) {
            known[m[1].str()] = *Immediate(m[2].str());
            continue;
        } else if (op == "movt" && std::regex_match(operands, m, immediate_move) &&
                   known.count(m[1].str()) != 0U && Immediate(m[2].str())) {
            known[m[1].str()] = (known[m[1].str()] & 0xFFFFU) | (*Immediate(m[2].str()) << 16U);
            continue;
        } else if (op == "str" && std::regex_match(operands, m, store_re) &&
                   known.count(m[1].str()) != 0U && known.count(m[2].str()) != 0U) {
            const uint32_t offset = m[3].matched ? *Immediate(m[3].str()) : 0U;
            opening.stores.push_back(Store{known[m[2].str()] + offset, known[m[1].str()]});
            continue;
        }
        opening.problem =
            op + (operands.empty() ? "" : " " + operands) + " comes before the stores";
        return opening;
    }
    if (opening.stores.size() < 2U) {
        opening.problem = "the function ends before two stores";
    }
    return opening;
}

// Both stores that turn the outputs off, in order, and nothing before them.
::testing::AssertionResult OpensWithOutputsOff(const Opening& opening)
{
    if (!opening.problem.empty()) {
        return ::testing::AssertionFailure() << opening.problem;
    }
    const Store& first = opening.stores[0];
    const Store& second = opening.stores[1];
    if (first.address != kTim1Egr || first.value != kEgrBg || second.address != kTim1Ccer ||
        second.value != 0U) {
        return ::testing::AssertionFailure()
               << std::hex << "stores 0x" << first.value << " to 0x" << first.address << " and 0x"
               << second.value << " to 0x" << second.address;
    }
    return ::testing::AssertionSuccess();
}

// Runs objdump on the image for one symbol, without a shell; its standard output.
std::string Disassemble(const std::string& symbol)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    const std::string selector = "--disassemble=" + symbol;
    std::vector<std::string> args = {g_objdump, "--no-show-raw-insn", selector, g_elf_path};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, g_objdump.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << g_objdump << " failed on " << symbol;
        return {};
    }
    return output;
}

TEST(FaultEntryTest, EveryFaultHandlerTurnsTheOutputsOffBeforeAnythingElse)
{
    for (const char* handler : {"NMI_Handler", "HardFault_Handler", "MemManage_Handler",
                                "BusFault_Handler", "UsageFault_Handler", "Default_Handler"}) {
        const std::string disassembly = Disassemble(handler);
        ASSERT_NE(disassembly.find(std::string("<") + handler + ">:"), std::string::npos)
            << handler << " is not in the image";
        EXPECT_TRUE(OpensWithOutputsOff(FollowOpening(disassembly, false))) << handler << ":\n"
                                                                            << disassembly;
    }
}

TEST(FaultEntryTest, ErrorHandlerTurnsTheOutputsOffBeforeItCallsOrStoresAnythingElse)
{
    const std::string disassembly = Disassemble("_Z13Error_Handlerv");
    ASSERT_NE(disassembly.find("<_Z13Error_Handlerv>:"), std::string::npos);
    EXPECT_TRUE(OpensWithOutputsOff(FollowOpening(disassembly, true))) << disassembly;
}

// The walk itself, on disassemblies of handlers written in the wrong order: each is
// refused, and the sound one passes.
TEST(FaultEntryTest, TheCheckRefusesAHandlerThatHaltsOrUsesTheStackFirst)
{
    const std::string pool = " 80020e0:\t.word\t0x40012c00\n";
    const std::string stores =
        " 80020d2:\tmovs\tr2, #128\t@ 0x80\n 80020d4:\tstr\tr2, [r3, #20]\n"
        " 80020d6:\tmovs\tr2, #0\n 80020d8:\tstr\tr2, [r3, #32]\n";
    const std::string load = " 80020d0:\tldr\tr3, [pc, #12]\t@ (80020e0 <X+0x10>)\n";
    struct Case {
        const char* what;
        std::string disassembly;
        bool passes;
    };
    const Case cases[] = {
        {"stores first", load + stores + " 80020da:\tnop\n 80020dc:\tb.n\t80020da <X+0xa>\n" + pool,
         true},
        {"halt first", " 80020d0:\tnop\n 80020d2:\tb.n\t80020d0 <X>\n", false},
        {"push first", " 80020d0:\tpush\t{r3, lr}\n" + load + stores + pool, false},
        {"call first", " 80020d0:\tbl\t80020a0 <Platform_HaltForever>\n" + load + stores + pool,
         false},
        {"stores swapped",
         load +
             " 80020d2:\tmovs\tr2, #0\n 80020d4:\tstr\tr2, [r3, #32]\n"
             " 80020d6:\tmovs\tr2, #128\n 80020d8:\tstr\tr2, [r3, #20]\n" +
             pool,
         false},
        {"another block", load + stores + " 80020e0:\t.word\t0x40013000\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<bool>(OpensWithOutputsOff(FollowOpening(c.disassembly, false))),
                  c.passes)
            << c.what;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s arm-none-eabi-objdump image.elf\n", argv[0]);
        return 2;
    }
    g_objdump = argv[1];
    g_elf_path = argv[2];
    return RUN_ALL_TESTS();
}
