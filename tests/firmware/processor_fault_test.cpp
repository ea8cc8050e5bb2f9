// A processor fault on the simulated board runs the firmware's own HardFault handler: the
// gates are off within one PWM period of the fault, the six gate pins are plain outputs
// driven low (every other pin of their ports as it was), the program never comes back,
// and the console sends nothing more than what had already left. A halt from reset, before
// any set-up switched a clock on, does the same without touching an unclocked block.
#include <cstring>
#include <string>

#include "board/console_output.h"
#include "board/fault_handlers.h"
#include "capture_enc14_board.h"
#include "fresh_board.h"

namespace {

using ProcessorFaultDeathTest = FirmwareBoardTest;

const ScriptedPlant* g_plant = nullptr;
std::string g_console;
sim::Ticks g_fault_at = 0;

// Every pin of GPIOA and GPIOB (ports 0 and 1) as the fault found it.
struct PortPins {
    sim::PinState pin[2][16];
};
PortPins g_pins_at_fault{};

bool IsGatePin(unsigned port, unsigned pin)
{
    return port == 0U ? (pin >= 8U && pin <= 10U) : (pin >= 13U && pin <= 15U);
}

bool SamePin(const sim::PinState& a, const sim::PinState& b)
{
    return a.mode == b.mode && a.alternate == b.alternate && a.open_drain == b.open_drain &&
           a.pull == b.pull && a.output_high == b.output_high && a.speed == b.speed;
}

bool AnyGateDriven(const sim::PwmState& pwm)
{
    for (unsigned phase = 0; phase < 3U; ++phase) {
        if (pwm.high_driven[phase] || pwm.low_driven[phase] || pwm.high_gpio_on[phase] ||
            pwm.low_gpio_on[phase]) {
            return true;
        }
    }
    return false;
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    sim::Exit(1);
}

// The six gate pins plain outputs driven low, every other pin of GPIOA and GPIOB as the
// halt found it.
void CheckPins()
{
    for (unsigned port = 0U; port < 2U; ++port) {
        for (unsigned pin = 0U; pin < 16U; ++pin) {
            const sim::PinState now = sim::Pin(port, pin);
            const std::string name =
                std::string(1, static_cast<char>('A' + port)) + std::to_string(pin);
            if (IsGatePin(port, pin) &&
                (now.mode != sim::PinMode::kOutput || now.output_high || now.level)) {
                Fail("gate pin P" + name + " is not a plain output driven low");
            }
            if (!IsGatePin(port, pin) && !SamePin(now, g_pins_at_fault.pin[port][pin])) {
                Fail("P" + name + " changed at the fault");
            }
        }
    }
}

// One PWM period after the fault: the bridge has been off since within that period.
void CheckGates(sim::Ticks period)
{
    bool off = true;
    sim::Ticks off_since = 0;
    for (const sim::PwmState& state : g_plant->pwm) {
        if (AnyGateDriven(state)) {
            off = false;
        } else if (!off) {
            off = true;
            off_since = state.since;
        }
    }
    if (!sim::Halted() || !off) {
        Fail("gates still driven one PWM period after the fault");
    }
    if (off_since > g_fault_at + period) {
        Fail("gates off only after a PWM period");
    }
    CheckPins();
}

// Long after the fault: the console carried what had been handed over before it, no more.
void CheckConsole()
{
    if (g_console != "SAMPLING\r\n") {
        Fail("console: '" + g_console + "'");
    }
    std::fprintf(stderr, "gates off, console silent\n");
    sim::Exit(0);
}

// The pins of GPIOA and GPIOB as the halt finds them.
void NotePins()
{
    for (unsigned port = 0U; port < 2U; ++port) {
        for (unsigned pin = 0U; pin < 16U; ++pin) {
            g_pins_at_fault.pin[port][pin] = sim::Pin(port, pin);
        }
    }
}

// In this child process a test failure would go unseen: a broken chip rule ends it.
void FailOnRuleBreak()
{
    sim::SetRuleBreakListener(
        [](const sim::RuleBreak& broken) { Fail(sim::DescribeRuleBreak(broken)); });
}

// A halt's entry as the bench sees it: the moment and the pins are noted, the checks
// scheduled, then the firmware's handler runs.
[[noreturn]] void EnterHalt(void (*handler)())
{
    g_fault_at = sim::Now();
    NotePins();
    const sim::Ticks period = g_plant->pwm.back().period_ticks;
    sim::Schedule(g_fault_at + period, [period] { CheckGates(period); });
    sim::Schedule(g_fault_at + sim::MsToTicks(20), CheckConsole);
    handler();
    Fail("the handler returned");
}

// A halt straight after reset, every clock still off, as a fault in the earliest start-up
// finds the board.
[[noreturn]] void HaltFromReset(void (*handler)())
{
    StartFreshBoard();
    FailOnRuleBreak();
    NotePins();
    sim::Schedule(sim::Now() + sim::MsToTicks(1), [] {
        if (!sim::Halted()) {
            Fail("the board did not halt");
        }
        CheckPins();
        std::fprintf(stderr, "halted, gate pins low\n");
        sim::Exit(0);
    });
    handler();
    Fail("the handler returned");
}

void TakeHardFault()
{
    EnterHalt(&HardFault_Handler);
}

// Samples with or without the gates, a console line, then a fault at the next sample, or
// (`error_handler`) the halt after a failed set-up called in its place.
[[noreturn]] void SampleIntoAFault(uint8_t gates, bool error_handler)
{
    FailOnRuleBreak();
    sim::SetUartTxSink([](uint8_t byte) { g_console.push_back(static_cast<char>(byte)); });
    sim::SetHardFaultHandler(&TakeHardFault);
    if (SyncEngine_Start(gates) != HAL_OK) {
        Fail("the engine did not start");
    }
    CurrentRaw_t raw{};
    for (int sample = 0; sample < 20; ++sample) {
        (void)SyncAdc_Read(&raw);
    }
    if (AnyGateDriven(g_plant->pwm.back()) != (gates != 0U)) {
        Fail("the gates are not as asked before the fault");
    }
    char line[] = "SAMPLING\r\n";
    (void)_write(1, line, static_cast<int>(std::strlen(line)));
    if (error_handler) {
        EnterHalt(&Error_Handler);
    }
    sim::TakeHardFaultAtRead(&ADC1->JDR1);
    (void)SyncAdc_Read(&raw);
    // Never reached: the handler does not return into the program.
    char after[] = "AFTER\r\n";
    (void)_write(1, after, static_cast<int>(std::strlen(after)));
    Fail("the program went on after the fault");
}

TEST_F(ProcessorFaultDeathTest, GatesGoOffWithinOnePwmPeriodAndTheConsoleFallsSilent)
{
    g_plant = &plant_;
    for (const uint8_t gates : {uint8_t{1U}, uint8_t{0U}}) {
        SCOPED_TRACE(gates != 0U ? "during a powered run" : "while sampling with the gates off");
        EXPECT_EXIT(SampleIntoAFault(gates, false), ::testing::ExitedWithCode(0),
                    "^gates off, console silent\n$");
    }
}

TEST_F(ProcessorFaultDeathTest, ErrorHandlerLeavesTheGatePinsDrivenLowAsTheFaultHandlersDo)
{
    g_plant = &plant_;
    EXPECT_EXIT(SampleIntoAFault(1U, true), ::testing::ExitedWithCode(0),
                "^gates off, console silent\n$");
}

// A fault before any set-up, or the halt of a set-up that failed before the timer's:
// the clocks the last resort needs are off, and it switches them on before it acts.
TEST_F(ProcessorFaultDeathTest, AHaltFromResetBreaksNoChipRuleAndLeavesTheGatePinsLow)
{
    for (void (*handler)() : {&HardFault_Handler, &NMI_Handler, &Error_Handler}) {
        EXPECT_EXIT(HaltFromReset(handler), ::testing::ExitedWithCode(0),
                    "^halted, gate pins low\n$");
    }
}

}  // namespace
