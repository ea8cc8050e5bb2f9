// The image's fault handlers, as the processor would run them: each opens by switching on
// the clocks of TIM1 and of GPIOA and GPIOB (a read-modify-write of each RCC enable
// register that ORs its bits in and clears none, then a read-back of it before the first
// access to the block, since a halt may come before their set-up and an unclocked block
// drops its writes), then the two stores that turn TIM1's outputs off (a software break
// into EGR, then CCER = 0), then drives the six gate pins low (each port's output latches
// reset, then its three pins switched to plain outputs by a read-modify-write of MODER
// that leaves every other pin), and uses no stack and calls nothing before all of them,
// so they act even when the fault came from the stack. Error_Handler opens the same way.
// The functions are disassembled with the toolchain's objdump and their first
// instructions followed: only loads of constants (a literal-pool word or an immediate),
// loads of a block's register and immediate bit operations on what was loaded may come
// between the stores.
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

// RCC at 0x4002_1000: AHB2ENR at +0x4C (GPIOAEN, GPIOBEN bits 0 and 1), APB2ENR at +0x60
// (TIM1EN bit 11).
constexpr uint32_t kRccAhb2enr = 0x4002104CU;
constexpr uint32_t kRccApb2enr = 0x40021060U;
constexpr uint32_t kAhb2GpioAbEn = 0x3U;
constexpr uint32_t kApb2Tim1En = 0x800U;
// TIM1 at 0x4001_2C00: EGR at +0x14 (BG is bit 7), CCER at +0x20.
constexpr uint32_t kTim1 = 0x40012C00U;
constexpr uint32_t kTim1Egr = 0x40012C14U;
constexpr uint32_t kTim1Ccer = 0x40012C20U;
constexpr uint32_t kEgrBg = 0x80U;
// GPIOA at 0x4800_0000, GPIOB at 0x4800_0400: MODER at +0x00, BSRR at +0x18, BRR at +0x28.
constexpr uint32_t kGpioA = 0x48000000U;
constexpr uint32_t kGpioB = 0x48000400U;
constexpr uint32_t kModer = 0x00U;
constexpr uint32_t kBsrr = 0x18U;
constexpr uint32_t kBrr = 0x28U;
constexpr uint32_t kBlockSize = 0x400U;
constexpr std::size_t kOpeningStores = 8U;

// A value in a register: `set` where `keep` is clear, the bits of the word loaded from
// `loaded_from` where it is set (a constant when `loaded` is false).
struct Value {
    bool loaded = false;
    uint32_t loaded_from = 0U;
    uint32_t keep = 0U;
    uint32_t set = 0U;
};

Value Constant(uint32_t value)
{
    return Value{false, 0U, 0U, value};
}

struct Store {
    uint32_t address;
    Value value;
};

// A load or a store, at its address.
struct Access {
    uint32_t address;
    bool store;
};

// What the first instructions of one function do, up to its eighth store: its stores, and
// every load and store in order.
struct Opening {
    std::vector<Store> stores;
    std::vector<Access> accessed;
    std::string problem;  // empty: nothing but constant loads and register work between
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

// An immediate bit operation on a value: the bits cleared, set or kept by `mask`.
std::optional<Value> BitOperation(const std::string& op, Value value, uint32_t mask)
{
    if (op == "bic" || op == "bic.w" || op == "bics") {
        value.keep &= ~mask;
        value.set &= ~mask;
    } else if (op == "orr" || op == "orr.w" || op == "orrs") {
        value.keep &= ~mask;
        value.set |= mask;
    } else if (op == "and" || op == "and.w" || op == "ands") {
        value.keep &= mask;
        value.set &= mask;
    } else {
        return std::nullopt;
    }
    return value;
}

// Follows objdump's disassembly of one function (`objdump -d --no-show-raw-insn`).
// Registers are tracked while they hold known constants or a loaded word worked on with
// immediates; anything else before the eighth store (a push, a call, a branch, a load or
// store through a register not known) ends the walk as a problem.
Opening FollowOpening(const std::string& disassembly)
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
    static const std::regex immediate_operation(R"(^(r\d+), (?:(r\d+), )?(#.*)$)");
    static const std::regex through_register(R"(^(r\d+), \[(r\d+)(?:, (#[^\]]+))?\]$)");
    static const std::regex trailing_comment(R"(\s*(@.*)?$)");
    Opening opening;
    std::map<std::string, Value> known;
    const auto constant_in = [&known](const std::string& reg) -> std::optional<uint32_t> {
        const auto it = known.find(reg);
        if (it == known.end() || it->second.loaded) {
            return std::nullopt;
        }
        return it->second.set;
    };
    for (const Line& line : lines) {
        if (opening.stores.size() == kOpeningStores) {
            break;
        }
        const std::string& op = line.mnemonic;
        std::string operands = line.operands;
        std::smatch m;
        if (op == "ldr" && std::regex_search(operands, m, literal_load)) {
            const auto at = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
            if (words.count(at) != 0U) {
                known[m[1].str()] = Constant(words.at(at));
                continue;
            }
        }
        const std::string bare = std::regex_replace(operands, trailing_comment, "");
        if ((op == "movs" || op == "mov" || op == "mov.w" || op == "movw") &&
            std::regex_match(bare, m, immediate_move) && Immediate(m[2].str())) {
            known[m[1].str()] = Constant(*Immediate(m[2].str()));
            continue;
        }
        if (op == "movt" && std::regex_match(bare, m, immediate_move) && constant_in(m[1].str()) &&
            Immediate(m[2].str())) {
            known[m[1].str()] =
                Constant((*constant_in(m[1].str()) & 0xFFFFU) | (*Immediate(m[2].str()) << 16U));
            continue;
        }
        if (std::regex_match(bare, m, immediate_operation) && Immediate(m[3].str())) {
            const std::string source = m[2].matched ? m[2].str() : m[1].str();
            if (known.count(source) != 0U) {
                if (const auto result = BitOperation(op, known[source], *Immediate(m[3].str()))) {
                    known[m[1].str()] = *result;
                    continue;
                }
            }
        }
        if ((op == "ldr" || op == "str") && std::regex_match(bare, m, through_register) &&
            constant_in(m[2].str())) {
            const uint32_t offset = m[3].matched ? *Immediate(m[3].str()) : 0U;
            const uint32_t address = *constant_in(m[2].str()) + offset;
            if (op == "ldr") {
                known[m[1].str()] = Value{true, address, 0xFFFFFFFFU, 0U};
                opening.accessed.push_back(Access{address, false});
                continue;
            }
            if (known.count(m[1].str()) != 0U) {
                opening.stores.push_back(Store{address, known[m[1].str()]});
                opening.accessed.push_back(Access{address, true});
                continue;
            }
        }
        opening.problem =
            op + (operands.empty() ? "" : " " + operands) + " comes before the opening's stores";
        return opening;
    }
    if (opening.stores.size() < kOpeningStores) {
        opening.problem = "the function ends before the opening's eight stores";
    }
    return opening;
}

// The enable register read and written back with `bits` set and every other bit kept.
bool EnablesClocks(const Store& store, uint32_t enable_register, uint32_t bits)
{
    return store.address == enable_register && store.value.loaded &&
           store.value.loaded_from == enable_register && store.value.keep == ~bits &&
           store.value.set == bits;
}

// No access to a block at [begin, end) before the opening's store to `enable_register` and
// a read-back of that register after it.
bool ReadBackBeforeUse(const Opening& opening, uint32_t enable_register, uint32_t begin,
                       uint32_t end)
{
    bool enabled = false;
    bool read_back = false;
    for (const Access& access : opening.accessed) {
        if (access.address >= begin && access.address < end && !read_back) {
            return false;
        }
        if (access.address == enable_register) {
            read_back = read_back || (enabled && !access.store);
            enabled = enabled || access.store;
        }
    }
    return read_back;
}

bool IsConstantStore(const Store& store, uint32_t address, uint32_t value)
{
    return store.address == address && !store.value.loaded && store.value.set == value;
}

// A port's pins (a bit per pin) set low: BRR, or the reset half of BSRR.
bool SetsLow(const Store& store, uint32_t port, uint32_t pins)
{
    return IsConstantStore(store, port + kBrr, pins) ||
           IsConstantStore(store, port + kBsrr, pins << 16U);
}

// The port's MODER read and written back with exactly `pins` switched to 01 (output).
bool SwitchesToOutputs(const Store& store, uint32_t port, uint32_t pins)
{
    uint32_t fields = 0U;
    uint32_t outputs = 0U;
    for (uint32_t pin = 0U; pin < 16U; ++pin) {
        if ((pins & (1U << pin)) != 0U) {
            fields |= 3U << (2U * pin);
            outputs |= 1U << (2U * pin);
        }
    }
    return store.address == port + kModer && store.value.loaded &&
           store.value.loaded_from == port + kModer && store.value.keep == ~fields &&
           store.value.set == outputs;
}

std::string Describe(const Store& store)
{
    char text[96];
    if (store.value.loaded) {
        std::snprintf(text, sizeof(text), "(word at 0x%08x & 0x%08x) | 0x%08x to 0x%08x",
                      static_cast<unsigned>(store.value.loaded_from),
                      static_cast<unsigned>(store.value.keep),
                      static_cast<unsigned>(store.value.set), static_cast<unsigned>(store.address));
    } else {
        std::snprintf(text, sizeof(text), "0x%x to 0x%08x", static_cast<unsigned>(store.value.set),
                      static_cast<unsigned>(store.address));
    }
    return text;
}

// The clocks of the timer and the ports on, each read back before its blocks are used,
// then the outputs off at the timer, in order, then each port's three gate pins low
// before they become outputs, and nothing else stored.
::testing::AssertionResult OpensWithTheLastResort(const Opening& opening)
{
    if (!opening.problem.empty()) {
        return ::testing::AssertionFailure() << opening.problem;
    }
    const std::vector<Store>& stores = opening.stores;
    std::string all;
    for (const Store& store : stores) {
        all += "\n  " + Describe(store);
    }
    const bool timer_first = EnablesClocks(stores[0], kRccApb2enr, kApb2Tim1En) &&
                             EnablesClocks(stores[1], kRccAhb2enr, kAhb2GpioAbEn);
    const bool ports_first = EnablesClocks(stores[0], kRccAhb2enr, kAhb2GpioAbEn) &&
                             EnablesClocks(stores[1], kRccApb2enr, kApb2Tim1En);
    if (!timer_first && !ports_first) {
        return ::testing::AssertionFailure()
               << "TIM1's and the ports' clocks are not ORed in first:" << all;
    }
    if (!ReadBackBeforeUse(opening, kRccApb2enr, kTim1, kTim1 + kBlockSize) ||
        !ReadBackBeforeUse(opening, kRccAhb2enr, kGpioA, kGpioB + kBlockSize)) {
        return ::testing::AssertionFailure()
               << "a clock enable is not read back before its block is used:" << all;
    }
    if (!IsConstantStore(stores[2], kTim1Egr, kEgrBg) ||
        !IsConstantStore(stores[3], kTim1Ccer, 0U)) {
        return ::testing::AssertionFailure() << "TIM1's two stores do not come next:" << all;
    }
    struct Port {
        uint32_t base;
        uint32_t pins;
    };
    for (const Port port : {Port{kGpioA, 0x0700U}, Port{kGpioB, 0xE000U}}) {
        std::size_t low_at = kOpeningStores;
        std::size_t output_at = kOpeningStores;
        for (std::size_t k = 4U; k < stores.size(); ++k) {
            if (SetsLow(stores[k], port.base, port.pins)) {
                low_at = k;
            } else if (SwitchesToOutputs(stores[k], port.base, port.pins)) {
                output_at = k;
            }
        }
        if (low_at == kOpeningStores || output_at == kOpeningStores || output_at < low_at) {
            char base[16];
            std::snprintf(base, sizeof(base), "0x%08x", static_cast<unsigned>(port.base));
            return ::testing::AssertionFailure()
                   << "port " << base
                   << ": its gate pins are not set low, then made outputs:" << all;
        }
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

TEST(FaultEntryTest, EveryFaultHandlerAndErrorHandlerOpenWithTheLastResort)
{
    for (const char* handler :
         {"NMI_Handler", "HardFault_Handler", "MemManage_Handler", "BusFault_Handler",
          "UsageFault_Handler", "Default_Handler", "_Z13Error_Handlerv"}) {
        const std::string disassembly = Disassemble(handler);
        ASSERT_NE(disassembly.find(std::string("<") + handler + ">:"), std::string::npos)
            << handler << " is not in the image";
        EXPECT_TRUE(OpensWithTheLastResort(FollowOpening(disassembly))) << handler << ":\n"
                                                                        << disassembly;
    }
}

// The walk itself, on disassemblies of handlers written wrong: each is refused, and the
// sound ones pass.
TEST(FaultEntryTest, TheCheckRefusesAHandlerThatUsesTheStackCallsOrTouchesOtherPinsFirst)
{
    const std::string pool =
        " 8002118:\t.word\t0x40012c00\n 800211c:\t.word\t0x48000400\n"
        " 8002120:\t.word\t0x40021000\n";
    const std::string load_rcc = " 80020c8:\tldr\tr3, [pc, #84]\t@ (8002120 <X+0x3c>)\n";
    const std::string enable_tim1 =
        " 80020ca:\tldr\tr2, [r3, #96]\t@ 0x60\n"
        " 80020cc:\torr.w\tr2, r2, #2048\t@ 0x800\n 80020d0:\tstr\tr2, [r3, #96]\t@ 0x60\n";
    const std::string read_back_tim1 = " 80020d2:\tldr\tr2, [r3, #96]\t@ 0x60\n";
    const std::string enable_ports =
        " 80020d4:\tldr\tr2, [r3, #76]\t@ 0x4c\n"
        " 80020d6:\torr.w\tr2, r2, #3\n 80020da:\tstr\tr2, [r3, #76]\t@ 0x4c\n";
    const std::string read_back_ports = " 80020dc:\tldr\tr2, [r3, #76]\t@ 0x4c\n";
    const std::string clocks =
        load_rcc + enable_tim1 + read_back_tim1 + enable_ports + read_back_ports;
    const std::string load_tim1 = " 80020e4:\tldr\tr3, [pc, #48]\t@ (8002118 <X+0x34>)\n";
    const std::string tim1 =
        " 80020e6:\tmovs\tr2, #128\t@ 0x80\n 80020e8:\tstr\tr2, [r3, #20]\n"
        " 80020ea:\tmovs\tr2, #0\n 80020ec:\tstr\tr2, [r3, #32]\n";
    const std::string ports =
        " 80020ee:\tmov.w\tr1, #1207959552\t@ 0x48000000\n"
        " 80020f2:\tldr\tr2, [pc, #40]\t@ (800211c <X+0x38>)\n";
    const std::string low_a =
        " 80020f4:\tmov.w\tr3, #1792\t@ 0x700\n 80020f8:\tstr\tr3, [r1, #40]\n";
    const std::string low_b =
        " 80020fa:\tmov.w\tr3, #57344\t@ 0xe000\n 80020fe:\tstr\tr3, [r2, #40]\t@ 0x28\n";
    const std::string outputs_a =
        " 8002100:\tldr\tr3, [r1, #0]\n"
        " 8002102:\tbic.w\tr3, r3, #4128768\t@ 0x3f0000\n"
        " 8002106:\torr.w\tr3, r3, #1376256\t@ 0x150000\n 800210a:\tstr\tr3, [r1, #0]\n";
    const std::string outputs_b =
        " 800210c:\tldr\tr3, [r2, #0]\n"
        " 800210e:\tbic.w\tr3, r3, #4227858432\t@ 0xfc000000\n"
        " 8002112:\torr.w\tr3, r3, #1409286144\t@ 0x54000000\n 8002116:\tstr\tr3, [r2, #0]\n";
    const std::string halt = " 8002118:\tnop\n 800211a:\tb.n\t8002118 <X+0x34>\n";
    const std::string timer = load_tim1 + tim1;
    const std::string pins = ports + low_a + low_b + outputs_a + outputs_b;
    const std::string sound = clocks + timer + pins;
    struct Case {
        const char* what;
        std::string disassembly;
        bool passes;
    };
    const Case cases[] = {
        {"the last resort first", sound + halt + pool, true},
        {"levels through BSRR",
         clocks + timer + ports +
             " 80020f4:\tmov.w\tr3, #117440512\t@ 0x7000000\n"
             " 80020f8:\tstr\tr3, [r1, #24]\n" +
             low_b + outputs_a + outputs_b + halt + pool,
         true},
        {"the ports' clock before the timer's",
         load_rcc + enable_ports + read_back_ports + enable_tim1 + read_back_tim1 + timer + pins +
             pool,
         true},
        {"halt first", halt + sound + pool, false},
        {"push first", " 80020c0:\tpush\t{r3, lr}\n" + sound + pool, false},
        {"call first", " 80020c0:\tbl\t80020a0 <Platform_HaltForever>\n" + sound + pool, false},
        {"push before the pins", clocks + timer + " 80020ed:\tpush\t{r4, lr}\n" + pins + pool,
         false},
        {"no clock switched on", timer + pins + pool, false},
        {"TIM1's stores before its clock",
         load_rcc + enable_ports + read_back_ports + timer +
             " 80020c8:\tldr\tr3, [pc, #84]\t@ "
             "(8002120 <X+0x3c>)\n" +
             enable_tim1 + read_back_tim1 + pins + pool,
         false},
        {"APB2ENR written whole, the other enables cleared",
         load_rcc + " 80020ca:\tmov.w\tr2, #2048\t@ 0x800\n 80020d0:\tstr\tr2, [r3, #96]\n" +
             read_back_tim1 + enable_ports + read_back_ports + timer + pins + pool,
         false},
        {"an enable cleared on the way (SYSCFGEN)",
         load_rcc + " 80020ca:\tldr\tr2, [r3, #96]\n 80020cc:\tbic.w\tr2, r2, #1\n" +
             " 80020ce:\torr.w\tr2, r2, #2048\n 80020d0:\tstr\tr2, [r3, #96]\n" + read_back_tim1 +
             enable_ports + read_back_ports + timer + pins + pool,
         false},
        {"GPIOC's clock in place of GPIOB's",
         load_rcc + enable_tim1 + read_back_tim1 + " 80020d4:\tldr\tr2, [r3, #76]\n" +
             " 80020d6:\torr.w\tr2, r2, #5\n 80020da:\tstr\tr2, [r3, #76]\n" + read_back_ports +
             timer + pins + pool,
         false},
        {"no read-back before the blocks are used",
         load_rcc + enable_tim1 + enable_ports + timer + pins + pool, false},
        {"TIM1's stores swapped",
         clocks + load_tim1 +
             " 80020e6:\tmovs\tr2, #0\n 80020e8:\tstr\tr2, [r3, #32]\n"
             " 80020ea:\tmovs\tr2, #128\n 80020ec:\tstr\tr2, [r3, #20]\n" +
             pins + pool,
         false},
        {"outputs before their levels",
         clocks + timer + ports + outputs_a + low_a + low_b + outputs_b + pool, false},
        {"MODER written whole, the other pins lost",
         clocks + timer + ports + low_a + low_b +
             " 8002100:\tldr\tr3, [pc, #20]\t@ (8002118 <X+0x34>)\n 800210a:\tstr\tr3, [r1, #0]\n" +
             outputs_b + pool,
         false},
        {"a wider field cleared (PA7 too)",
         clocks + timer + ports + low_a + low_b +
             " 8002100:\tldr\tr3, [r1, #0]\n"
             " 8002102:\tbic.w\tr3, r3, #4177920\t@ 0x3fc000\n"
             " 8002106:\torr.w\tr3, r3, #1376256\t@ 0x150000\n 800210a:\tstr\tr3, [r1, #0]\n" +
             outputs_b + pool,
         false},
        {"a stack load on the way",
         clocks + timer + ports + low_a + low_b + " 8002100:\tldr\tr3, [sp, #4]\n" + outputs_a +
             outputs_b + pool,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<bool>(OpensWithTheLastResort(FollowOpening(c.disassembly))), c.passes)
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
