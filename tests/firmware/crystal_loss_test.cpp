// A crystal that stops while the bridge switches, with the clock security system start-up
// turned on: the chip falls back to 16 MHz, TIM1's system break turns the gates off at
// once and the firmware's NMI handler halts the program for good.
#include <cstdio>

#include "board/fault_handlers.h"
#include "capture_enc14_board.h"

namespace {

using CrystalLossDeathTest = FirmwareBoardTest;

const ScriptedPlant* g_plant = nullptr;
sim::Ticks g_lost_at = 0;
sim::Ticks g_period = 0;

[[noreturn]] void Fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    sim::Exit(1);
}

bool Driven(const sim::PwmState& pwm)
{
    for (unsigned phase = 0; phase < 3U; ++phase) {
        if (pwm.high_driven[phase] || pwm.low_driven[phase] || pwm.high_gpio_on[phase] ||
            pwm.low_gpio_on[phase]) {
            return true;
        }
    }
    return false;
}

// One PWM period after the loss.
void CheckAfterAPeriod()
{
    const sim::PwmState& last = g_plant->pwm.back();
    if (!sim::Halted()) {
        Fail("the program went on");
    }
    if (Driven(last) || last.since > g_lost_at + g_period) {
        Fail("gates not off within the PWM period");
    }
    if (sim::Clocks().sysclk_hz != 16000000U) {
        Fail("not on the 16 MHz internal clock");
    }
    std::fprintf(stderr, "gates off, halted at 16 MHz\n");
    sim::Exit(0);
}

// The NMI entry as the bench sees it: the check is scheduled, then the firmware's handler.
void TakeNmi()
{
    sim::Schedule(sim::Now() + g_period, CheckAfterAPeriod);
    NMI_Handler();
}

[[noreturn]] void LoseTheCrystalWhileSwitching()
{
    sim::SetRuleBreakListener([](const sim::RuleBreak&) { Fail("a chip rule was broken"); });
    sim::SetNmiHandler(&TakeNmi);
    if (SyncEngine_Start(1U) != HAL_OK) {
        Fail("the engine did not start");
    }
    CurrentRaw_t raw{};
    for (int sample = 0; sample < 20; ++sample) {
        (void)SyncAdc_Read(&raw);
    }
    if (!Driven(g_plant->pwm.back())) {
        Fail("the gates are not on before the loss");
    }
    g_period = g_plant->pwm.back().period_ticks;
    g_lost_at = sim::Now();
    TestFaults().hse_loss = true;
    sim::StopCrystal();
    (void)SyncAdc_Read(&raw);
    Fail("the program went on after the NMI");
}

TEST_F(CrystalLossDeathTest, GatesGoOffWithinOnePwmPeriodAndTheBoardHaltsOnHsi16)
{
    g_plant = &plant_;
    EXPECT_NE(RCC->CR & RCC_CR_CSSON, 0U) << "start-up turned the clock security system on";
    EXPECT_EXIT(LoseTheCrystalWhileSwitching(), ::testing::ExitedWithCode(0),
                "^gates off, halted at 16 MHz\n$");
}

}  // namespace
