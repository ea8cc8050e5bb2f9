// The clock set-up against the RCC model: the 170 MHz tree, a crystal that does not
// start, a system clock switch that never completes, and what the RCC refuses.
#include <algorithm>

#include "board_fixture.h"
#include "tick_time_out.h"

namespace {

using ClockTest = BoardTest;

// Runs the clock set-up on a simulated chip and checks the frequencies the driver reports, the
// state the registers and the model end in, and the order and timing of the accesses that led
// there. ConfigureClock170MHz returns the status of the oscillator step and of the clock switch
// separately, so a test can tell which one gave up. Order is checked by logging the register
// accesses and searching the log. Failures are switched on in TestFaults before the call, and a
// table of single bad values covers the PLL's range checks.
constexpr uint32_t k170MHz = 170000000U;
constexpr uint32_t k16MHz = 16000000U;

TEST_F(ClockTest, CrystalAndPllGive170MHzOnEveryBus)
{
    const ClockSetup setup = ConfigureClock170MHz();
    ASSERT_EQ(setup.osc, HAL_OK);
    ASSERT_EQ(setup.clk, HAL_OK);

    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), k170MHz);
    EXPECT_EQ(HAL_RCC_GetHCLKFreq(), k170MHz);
    EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), k170MHz);
    EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), k170MHz);
    EXPECT_EQ(SystemCoreClock, k170MHz);
    // The model's own view of the tree agrees with what the driver computes.
    EXPECT_EQ(sim::Clocks().sysclk_hz, k170MHz);
    EXPECT_EQ(sim::Clocks().hclk_hz, k170MHz);
    EXPECT_EQ(FLASH->ACR & FLASH_ACR_LATENCY_Msk, FLASH_LATENCY_4);
    EXPECT_EQ(PWR->CR5 & PWR_CR5_R1MODE, 0U) << "range 1 boost mode";
    // SysTick counts from LOAD down through 0, so the register holds one less than the cycles in a
    // tick: 170000000 / 1000 - 1 = 169999.
    EXPECT_EQ(SysTick->LOAD, 169999U) << "1 ms of the new clock";
    // The crystal needs about 1 ms to start, the PLL 50 us to lock.
    EXPECT_GT(sim::Now(), sim::MsToTicks(1));
    // The limit is on absolute virtual time, so it also covers whatever passed before the call.
    EXPECT_LT(sim::Now(), sim::MsToTicks(2));
}

TEST_F(ClockTest, FlashWaitStatesRiseBeforeTheFasterClockAndFallAfterTheSlowerOne)
{
    sim::StartAccessLog();
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    RCC_ClkInitTypeDef back = {};
    // Only the system clock is named, so this call leaves the bus dividers as they are.
    back.ClockType = RCC_CLOCKTYPE_SYSCLK;
    back.SYSCLKSource = RCC_SYSCLKSOURCE_HSI;
    ASSERT_EQ(HAL_RCC_ClockConfig(&back, FLASH_LATENCY_0), HAL_OK);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();

    // Gives the index of the first matching access, or log.size() when nothing matches. The log is
    // in order of access, so a smaller index means earlier.
    const auto find = [&](auto predicate) {
        return std::find_if(log.begin(), log.end(), predicate) - log.begin();
    };
    // Returns a predicate for one latency. Masking the value lets the other bits of the register
    // hold anything.
    const auto acr_write = [](uint32_t latency) {
        return [latency](const sim::RegisterAccess& a) {
            return a.write && a.base == FLASH_R_BASE && a.offset == 0U &&
                   (a.value & FLASH_ACR_LATENCY_Msk) == latency;
        };
    };
    const auto sw_write = [](uint32_t source) {
        return [source](const sim::RegisterAccess& a) {
            return a.write && a.base == RCC_BASE && a.offset == offsetof(RCC_TypeDef, CFGR) &&
                   (a.value & RCC_CFGR_SW_Msk) == source;
        };
    };
    const auto sws_read = [](uint32_t in_use) {
        return [in_use](const sim::RegisterAccess& a) {
            return !a.write && a.base == RCC_BASE && a.offset == offsetof(RCC_TypeDef, CFGR) &&
                   (a.value & RCC_CFGR_SWS_Msk) == in_use;
        };
    };
    const auto latency_up = find(acr_write(FLASH_LATENCY_4));
    const auto to_pll = find(sw_write(RCC_SYSCLKSOURCE_PLLCLK));
    const auto back_on_hsi = find(sws_read(RCC_CFGR_SWS_HSI));
    const auto latency_down = find(acr_write(FLASH_LATENCY_0));
    // A write that is absent would get the index log.size() and so count as later than everything;
    // this rules that out before the order is compared.
    ASSERT_LT(latency_down, static_cast<long>(log.size()));
    EXPECT_LT(latency_up, to_pll);
    EXPECT_LT(back_on_hsi, latency_down);
    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), k16MHz);
    EXPECT_EQ(SysTick->LOAD, 15999U);
}

// Range 1 boost: AHB /2 is in place when SYSCLK moves to the 170 MHz PLL, and /1 comes
// back only after at least 1 us on the new clock; boost mode and the wait states before.
TEST_F(ClockTest, SwitchTo170MHzHoldsTheAhbAtHalfSpeedForAMicrosecond)
{
    sim::StartAccessLog();
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    const auto is_cfgr_write = [](const sim::RegisterAccess& a) {
        return a.write && a.base == RCC_BASE && a.offset == offsetof(RCC_TypeDef, CFGR);
    };
    const auto hpre = [](const sim::RegisterAccess& a) { return a.value & RCC_CFGR_HPRE_Msk; };
    const auto at = [&](auto predicate) { return std::find_if(log.begin(), log.end(), predicate); };
    const auto boost = at([](const sim::RegisterAccess& a) {
        return a.write && a.base == PWR_BASE && a.offset == offsetof(PWR_TypeDef, CR5) &&
               (a.value & PWR_CR5_R1MODE) == 0U;
    });
    const auto latency = at([](const sim::RegisterAccess& a) {
        return a.write && a.base == FLASH_R_BASE && (a.value & FLASH_ACR_LATENCY_Msk) == 4U;
    });
    const auto switch_write = at([&](const sim::RegisterAccess& a) {
        return is_cfgr_write(a) && (a.value & RCC_CFGR_SW_Msk) == RCC_CFGR_SW_PLL;
    });
    const auto switched = at([](const sim::RegisterAccess& a) {
        return !a.write && a.base == RCC_BASE && a.offset == offsetof(RCC_TypeDef, CFGR) &&
               (a.value & RCC_CFGR_SWS_Msk) == RCC_CFGR_SWS_PLL;
    });
    ASSERT_NE(switched, log.end());
    const auto full_speed = std::find_if(switched, log.end(), [&](const sim::RegisterAccess& a) {
        return is_cfgr_write(a) && hpre(a) == RCC_SYSCLK_DIV1;
    });
    ASSERT_NE(full_speed, log.end());
    EXPECT_LT(boost, latency);
    EXPECT_LT(latency, switch_write);
    EXPECT_EQ(hpre(*switch_write), RCC_CFGR_HPRE_DIV2) << "AHB /2 at the switch";
    EXPECT_GE(full_speed->at - switched->at, sim::UsToTicks(1)) << "/1 at least 1 us later";
    // No write between put /1 back earlier.
    for (auto a = switch_write; a != full_speed; ++a) {
        if (is_cfgr_write(*a)) {
            EXPECT_EQ(hpre(*a), RCC_CFGR_HPRE_DIV2);
        }
    }
    // At the chip's fastest a load takes one cycle: the reads between the switch and /1
    // alone last 1 us at HCLK 85 MHz, whatever an access costs here.
    const auto reads = std::count_if(switched + 1, full_speed,
                                     [](const sim::RegisterAccess& a) { return !a.write; });
    EXPECT_GE(reads, 85);
    EXPECT_EQ(HAL_RCC_GetHCLKFreq(), k170MHz);
}

TEST_F(ClockTest, CrystalThatNeverStartsTimesOutAndLeavesThe16MHzClock)
{
    TestFaults().hse_fail = true;
    ExpectTimeOutEndsAtItsTick(100U, [] { return ConfigureClock170MHz().osc; });
    EXPECT_EQ(RCC->CR & RCC_CR_PLLON, 0U) << "the PLL is not touched without its input";
    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), k16MHz);
    EXPECT_EQ(SysTick->LOAD, 15999U);
}

TEST_F(ClockTest, SwitchThatNeverCompletesTimesOutAndTheTickStaysRight)
{
    TestFaults().busclk_fail = true;
    sim::StartAccessLog();
    const ClockSetup setup = ConfigureClock170MHz();
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    ASSERT_EQ(setup.osc, HAL_OK);
    EXPECT_EQ(setup.clk, HAL_TIMEOUT);
    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), k16MHz);
    EXPECT_EQ(SystemCoreClock, k16MHz);
    EXPECT_EQ(SysTick->LOAD, 15999U);
    // The wait lasted the 5 s the switch is given.
    EXPECT_GE(sim::Now(), sim::MsToTicks(5000));
    EXPECT_LE(sim::Now(), sim::MsToTicks(5004));

    // The request is withdrawn (SW back to HSI16) before AHB /1 comes back.
    const auto cfgr_write = [&](auto predicate) {
        return std::find_if(log.begin(), log.end(),
                            [&](const sim::RegisterAccess& a) {
                                return a.write && a.base == RCC_BASE &&
                                       a.offset == offsetof(RCC_TypeDef, CFGR) &&
                                       predicate(a.value);
                            }) -
               log.begin();
    };
    const auto withdrawn = cfgr_write([](uint32_t v) {
        return (v & (RCC_CFGR_SW_Msk | RCC_CFGR_HPRE_Msk)) ==
               (RCC_CFGR_SW_HSI | RCC_CFGR_HPRE_DIV2);
    });
    const auto full_speed = cfgr_write([](uint32_t v) {
        return (v & (RCC_CFGR_SW_Msk | RCC_CFGR_HPRE_Msk)) == (RCC_CFGR_SW_HSI | RCC_SYSCLK_DIV1);
    });
    ASSERT_LT(full_speed, static_cast<long>(log.size()));
    EXPECT_LT(withdrawn, full_speed);
    // A bus clock that recovers later changes nothing: the PLL is not selected.
    TestFaults().busclk_fail = false;
    RCC->CFGR = static_cast<uint32_t>(RCC->CFGR);
    HAL_Delay(2U);
    EXPECT_EQ(RCC->CFGR & RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_HSI);
    EXPECT_EQ(sim::Clocks().sysclk_hz, k16MHz);
}

// One set of PLL settings to be refused; the label is printed when a check on it fails.
struct PllCase {
    const char* what;
    uint32_t source, m, n, p, q, r;
};

class PllSettingsTest : public BoardTest, public ::testing::WithParamInterface<PllCase> {};

TEST_P(PllSettingsTest, OutOfRangeIsRefusedAndThePllStaysOff)
{
    const PllCase& c = GetParam();
    RCC_OscInitTypeDef osc = {};
    // With no oscillator requested, the driver has only the PLL part to judge, so the error can
    // come from nowhere else.
    osc.OscillatorType = RCC_OSCILLATORTYPE_NONE;
    // The values are matched to the members by position, so their order must stay that of the
    // driver's structure.
    osc.PLL = RCC_PLLInitTypeDef{RCC_PLL_ON, c.source, c.m, c.n, c.p, c.q, c.r};
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_ERROR) << c.what;
    EXPECT_EQ(RCC->CR & RCC_CR_PLLON, 0U) << c.what;
}

// Each row spoils one setting and keeps the rest valid, so a check that is lost shows up under its
// own label. The numbers sit just outside the limits: M 0 and 17 around 1 to 16, N 7 and 128
// around 8 to 127, P 1 and 32 around 2 to 31. Q 3 and R 10 are not among the dividers 2, 4, 6 and
// 8.
INSTANTIATE_TEST_SUITE_P(Rcc, PllSettingsTest,
                         ::testing::Values(PllCase{"no source", RCC_PLLSOURCE_NONE, 2, 85, 2, 2, 2},
                                           PllCase{"M 0", RCC_PLLSOURCE_HSI, 0, 85, 2, 2, 2},
                                           PllCase{"M 17", RCC_PLLSOURCE_HSI, 17, 85, 2, 2, 2},
                                           PllCase{"N 7", RCC_PLLSOURCE_HSI, 4, 7, 2, 2, 2},
                                           PllCase{"N 128", RCC_PLLSOURCE_HSI, 4, 128, 2, 2, 2},
                                           PllCase{"P 1", RCC_PLLSOURCE_HSI, 4, 85, 1, 2, 2},
                                           PllCase{"P 32", RCC_PLLSOURCE_HSI, 4, 85, 32, 2, 2},
                                           PllCase{"Q 3", RCC_PLLSOURCE_HSI, 4, 85, 2, 3, 2},
                                           PllCase{"R 10", RCC_PLLSOURCE_HSI, 4, 85, 2, 2, 10}));

TEST_F(ClockTest, PllClockingTheSystemCanBeNeitherChangedNorStopped)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_NONE;
    // These are the settings already running: an 8 MHz crystal / 2 x 85 / 2 = 170 MHz. They must
    // match the set-up's own, or the first request below would be refused.
    osc.PLL = RCC_PLLInitTypeDef{RCC_PLL_ON, RCC_PLLSOURCE_HSE, 2, 85, 2, 2, 2};
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK) << "the request for what runs passes";
    // One step less in N would mean 8 / 2 x 84 / 2 = 168 MHz under a running system.
    osc.PLL.PLLN = 84U;
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_ERROR);
    osc.PLL.PLLState = RCC_PLL_OFF;
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_ERROR);
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_OFF;
    // PLL_NONE leaves the PLL out of the request, so the refusal has to come from the crystal's
    // part.
    osc.PLL.PLLState = RCC_PLL_NONE;
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_ERROR) << "the crystal feeds the PLL in use";
    // After three refusals both the driver's sum from the registers and the model must still give
    // the old clock: a refused request may not leave a partial change.
    EXPECT_EQ(HAL_RCC_GetSysClockFreq(), k170MHz);
    EXPECT_EQ(sim::Clocks().sysclk_hz, k170MHz);
}

}  // namespace
