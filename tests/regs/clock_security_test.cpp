// The clock security system against the RCC model: a crystal that stops with CSSON set
// leaves the chip on HSI16 with CSSF set, TIM1 broken and the NMI taken; without it the
// chip is left with no clock, which the board reports and where the processor stops.
#include <cstdio>

#include "board_fixture.h"
#include "chip_rule_guard.h"

namespace {

constexpr uint32_t k16MHz = 16000000U;

// What the NMI handler saw at its entry.
struct NmiSeen {
    int entries = 0;
    uint32_t sysclk_hz = 0;
    uint32_t cr = 0;
    uint32_t cfgr = 0;
    uint32_t cifr = 0;
    uint32_t tim1_sr = 0;
    uint32_t tim1_bdtr = 0;
};
NmiSeen g_seen;

// Notes what it sees, then clears CSSF and returns, as a handler that rescues the run may.
void NoteAndClear()
{
    ++g_seen.entries;
    g_seen.sysclk_hz = sim::Clocks().sysclk_hz;
    g_seen.cr = RCC->CR;
    g_seen.cfgr = RCC->CFGR;
    g_seen.cifr = RCC->CIFR;
    g_seen.tim1_sr = TIM1->SR;
    g_seen.tim1_bdtr = TIM1->BDTR;
    RCC->CICR = RCC_CICR_CSSC;
}

class ClockSecurityTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        g_seen = NmiSeen{};
        sim::SetNmiHandler(&NoteAndClear);
    }
    void TearDown() override { sim::SetNmiHandler(nullptr); }

    // TIM1 with its outputs on and its break enabled, as in a powered run, CH1 on its pin.
    static void Tim1Running()
    {
        Pa8ToTim1Ch1();
        __HAL_RCC_TIM1_CLK_ENABLE();
        TIM1->ARR = 4249U;
        TIM1->CCER = TIM_CCER_CC1E | TIM_CCER_CC1NE;
        TIM1->BDTR = TIM_BDTR_BKE | TIM_BDTR_MOE;
        TIM1->CR1 = TIM_CR1_CEN;
    }

    // The crystal stops; the next accesses come after it.
    static void LoseCrystal()
    {
        TestFaults().hse_loss = true;
        sim::StopCrystal();
        (void)static_cast<uint32_t>(RCC->CR);
    }
};

TEST_F(ClockSecurityTest, OnTheCrystalLossTheChipRunsOnHsi16WithTim1BrokenAndTheNmiTaken)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    HAL_RCC_EnableCSS();
    Tim1Running();
    LoseCrystal();

    EXPECT_EQ(g_seen.entries, 1) << "one NMI: the handler cleared CSSF";
    EXPECT_EQ(g_seen.sysclk_hz, k16MHz);
    EXPECT_EQ(g_seen.cfgr & (RCC_CFGR_SW_Msk | RCC_CFGR_SWS_Msk),
              RCC_CFGR_SW_HSI | RCC_CFGR_SWS_HSI);
    EXPECT_EQ(g_seen.cr & (RCC_CR_HSEON | RCC_CR_HSERDY | RCC_CR_PLLON | RCC_CR_PLLRDY), 0U)
        << "the crystal and the PLL it fed are stopped";
    EXPECT_NE(g_seen.cifr & RCC_CIFR_CSSF, 0U);
    EXPECT_EQ(g_seen.tim1_bdtr & TIM_BDTR_MOE, 0U) << "the system break cleared MOE";
    EXPECT_EQ(g_seen.tim1_sr & (TIM_SR_BIF | TIM_SR_SBIF), TIM_SR_BIF | TIM_SR_SBIF);
    EXPECT_EQ(RCC->CIFR & RCC_CIFR_CSSF, 0U) << "CSSC cleared it";
    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), k16MHz) << "the driver reads the clock that runs";
}

TEST_F(ClockSecurityTest, ACrystalThatClocksNothingStillRaisesTheNmi)
{
    // The crystal runs, the system stays on HSI16: CSS watches the crystal all the same.
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL.PLLState = RCC_PLL_NONE;
    ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
    HAL_RCC_EnableCSS();
    Tim1Running();
    LoseCrystal();
    EXPECT_EQ(g_seen.entries, 1);
    EXPECT_EQ(g_seen.cr & (RCC_CR_HSEON | RCC_CR_HSERDY), 0U);
    EXPECT_EQ(g_seen.sysclk_hz, k16MHz);
    EXPECT_EQ(g_seen.tim1_bdtr & TIM_BDTR_MOE, 0U) << "the break acts as well";
}

TEST_F(ClockSecurityTest, WithoutCssALossThatClocksNothingOnlyDropsTheReadyFlags)
{
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL = RCC_PLLInitTypeDef{RCC_PLL_ON,    RCC_PLLSOURCE_HSE, RCC_PLLM_DIV2, 85U,
                                 RCC_PLLP_DIV2, RCC_PLLQ_DIV2,     RCC_PLLR_DIV2};
    ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
    LoseCrystal();
    EXPECT_EQ(g_seen.entries, 0);
    EXPECT_EQ(RCC->CR & (RCC_CR_HSERDY | RCC_CR_PLLRDY), 0U) << "the PLL lost its input";
    EXPECT_EQ(RCC->CIFR & RCC_CIFR_CSSF, 0U);
    EXPECT_EQ(sim::Clocks().sysclk_hz, k16MHz);
    // Stopped, the crystal does not start again while the fault lasts.
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_TIMEOUT);
}

TEST_F(ClockSecurityTest, CssOnlySetsAndFromResetALostCrystalNeverStarts)
{
    TestFaults().hse_loss = true;
    EXPECT_EQ(ConfigureClock170MHz().osc, HAL_TIMEOUT);
    HAL_RCC_EnableCSS();
    RCC->CR = RCC->CR & ~RCC_CR_CSSON;
    EXPECT_NE(RCC->CR & RCC_CR_CSSON, 0U) << "set only, until a reset";
    RCC->CIFR = RCC_CIFR_CSSF;
    EXPECT_EQ(RCC->CIFR & RCC_CIFR_CSSF, 0U) << "CIFR is read-only";
    EXPECT_EQ(g_seen.entries, 0);
}

// Without CSS the chip has no clock: the board reports it and the processor stops there.
[[noreturn]] void LoseTheSystemClockWithoutCss()
{
    sim::SetRuleBreakListener([](const sim::RuleBreak& broken) {
        std::fprintf(stderr, "%s\n", sim::DescribeRuleBreak(broken).c_str());
    });
    sim::SetHaltObserver([] {
        std::fprintf(stderr, "halted at SYSCLK %u\n",
                     static_cast<unsigned>(sim::Clocks().sysclk_hz));
    });
    if (ConfigureClock170MHz().clk != HAL_OK) {
        sim::Exit(1);
    }
    TestFaults().hse_loss = true;
    sim::StopCrystal();
    (void)static_cast<uint32_t>(RCC->CR);
    std::fprintf(stderr, "the program went on\n");
    sim::Exit(1);
}

using ClockSecurityDeathTest = ClockSecurityTest;

TEST_F(ClockSecurityDeathTest, WithoutCssTheBoardIsReportedUnclockedAndStops)
{
    EXPECT_EXIT(LoseTheSystemClockWithoutCss(), ::testing::ExitedWithCode(0),
                "RCC CR .*clock security system off.*\n.*no clock.*\nhalted at SYSCLK 0\n$");
}

}  // namespace
