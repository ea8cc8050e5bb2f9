// The chip's usage rules that the simulated board enforces: each one broken on purpose is
// reported once, with its register, and the same steps done as the chip requires are not.
#include <ostream>
#include <string>

#include "board_fixture.h"
#include "chip_rule_guard.h"

namespace {

using ChipRulesTest = BoardTest;

// The register name must match exactly, while `words` may stand anywhere in the rule's text.
bool Mentions(const sim::RuleBreak& broken, const char* reg, const char* words)
{
    return broken.reg == reg && broken.rule.find(words) != std::string::npos;
}

// Boost mode, the crystal and the PLL at 170 MHz (2 MHz per step of N), the system still on
// HSI16.
// A case's verdict: no rule broken where it names none (`reg` null), else its rule first.
void ExpectTheRuleOfTheCase(const ExpectRuleBreaks& rules, const char* what, const char* reg,
                            const char* words)
{
    if (reg == nullptr) {
        EXPECT_TRUE(rules.Breaks().empty()) << what;
        return;
    }
    ASSERT_FALSE(rules.Breaks().empty()) << what;
    EXPECT_TRUE(Mentions(rules.Breaks()[0], reg, words))
        << what << ": " << sim::DescribeRuleBreak(rules.Breaks()[0]);
}

void LockPllAt170MHz(bool boost = true, uint32_t pll_n = 85U)
{
    (void)HAL_PWREx_ControlVoltageScaling(boost ? PWR_REGULATOR_VOLTAGE_SCALE1_BOOST
                                                : PWR_REGULATOR_VOLTAGE_SCALE1);
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL = RCC_PLLInitTypeDef{RCC_PLL_ON,    RCC_PLLSOURCE_HSE, RCC_PLLM_DIV2, pll_n,
                                 RCC_PLLP_DIV2, RCC_PLLQ_DIV2,     RCC_PLLR_DIV2};
    ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
}

void SwitchToPll(uint32_t hpre)
{
    // Source and AHB prescaler go in one store, so the PLL never drives the bus with the old
    // prescaler. SWS tells when the switch has really happened.
    RCC->CFGR = (RCC->CFGR & ~(RCC_CFGR_SW_Msk | RCC_CFGR_HPRE_Msk)) | hpre | RCC_CFGR_SW_PLL;
    while ((RCC->CFGR & RCC_CFGR_SWS_Msk) != RCC_CFGR_SWS_PLL) {
    }
}

void SetAhbPrescaler(uint32_t hpre)
{
    RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_HPRE_Msk) | hpre;
}

void WaitFor(sim::Ticks duration)
{
    // Register reads are what lets virtual time pass; PLLCFGR is read because reading it changes
    // nothing.
    const sim::Ticks until = sim::Now() + duration;
    while (sim::Now() < until) {
        (void)static_cast<uint32_t>(RCC->PLLCFGR);
    }
}

struct ClockCase {
    const char* what;
    bool boost;
    uint32_t latency;
    uint32_t hpre_at_switch;
    sim::Ticks hold;  // on the PLL with hpre_at_switch before AHB /1
    const char* reg;  // the rule broken, or nullptr
    const char* words;
    uint32_t pll_n = 85U;  // 170 MHz
};

void PrintTo(const ClockCase& c, std::ostream* os)
{
    *os << c.what;
}

class ClockRuleTest : public BoardTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockRuleTest, SwitchToThePllAt170MHz)
{
    const ClockCase& c = GetParam();
    LockPllAt170MHz(c.boost, c.pll_n);
    FLASH->ACR = c.latency;
    const ExpectRuleBreaks rules;
    SwitchToPll(c.hpre_at_switch);
    WaitFor(c.hold);
    SetAhbPrescaler(RCC_SYSCLK_DIV1);
    EXPECT_EQ(sim::Clocks().hclk_hz, c.pll_n * 2000000U) << c.what;
    ExpectTheRuleOfTheCase(rules, c.what, c.reg, c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Rcc, ClockRuleTest,
    ::testing::Values(ClockCase{"as the chip requires", true, 4U, RCC_CFGR_HPRE_DIV2,
                                sim::UsToTicks(1), nullptr, nullptr},
                      ClockCase{"straight to 170 MHz with AHB /1", true, 4U, RCC_SYSCLK_DIV1, 0U,
                                "RCC CFGR", "AHB /1"},
                      ClockCase{"AHB /1 again after 0.5 us", true, 4U, RCC_CFGR_HPRE_DIV2,
                                sim::UsToTicks(1) / 2U, "RCC CFGR", "less than 1 us"},
                      ClockCase{"one wait state for 85 MHz", true, 1U, RCC_CFGR_HPRE_DIV2,
                                sim::UsToTicks(1), "FLASH ACR", "needs 2"},
                      // The limit of normal mode is SYSCLK's: AHB /2 does not lift it.
                      ClockCase{"170 MHz in range 1 normal mode", false, 4U, RCC_CFGR_HPRE_DIV2,
                                sim::UsToTicks(1), "PWR CR5", "SYSCLK above 150 MHz"},
                      // Outside boost mode the AHB /2 step is only recommended.
                      ClockCase{"150 MHz in normal mode straight at AHB /1", false, 4U,
                                RCC_SYSCLK_DIV1, 0U, nullptr, nullptr, 75U},
                      ClockCase{"one wait state short at 150 MHz in normal mode", false, 3U,
                                RCC_SYSCLK_DIV1, 0U, "FLASH ACR", "needs 4", 75U}));

// On the PLL at 170 MHz, a step taken at any time later: the supply's and the flash's
// limits and the PLL's settings hold all along, not only at a switch.
struct AnyTimeCase {
    const char* what;
    void (*step)();
    const char* reg;  // the rule broken, or nullptr
    const char* words;
};

void PrintTo(const AnyTimeCase& c, std::ostream* os)
{
    *os << c.what;
}

class AnyTimeRuleTest : public BoardTest, public ::testing::WithParamInterface<AnyTimeCase> {};

TEST_P(AnyTimeRuleTest, On170MHz)
{
    const AnyTimeCase& c = GetParam();
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    const ExpectRuleBreaks rules;
    c.step();
    ExpectTheRuleOfTheCase(rules, c.what, c.reg, c.words);
}

void SetPllN(uint32_t n)
{
    RCC->PLLCFGR = (RCC->PLLCFGR & ~RCC_PLLCFGR_PLLN_Msk) | (n << RCC_PLLCFGR_PLLN_Pos);
}

INSTANTIATE_TEST_SUITE_P(
    Rcc, AnyTimeRuleTest,
    ::testing::Values(AnyTimeCase{"wait states lowered to 3", [] { FLASH->ACR = FLASH_LATENCY_3; },
                                  "FLASH ACR", "needs 4"},
                      AnyTimeCase{"wait states raised to 5", [] { FLASH->ACR = FLASH_LATENCY_5; },
                                  nullptr, nullptr},
                      AnyTimeCase{"boost mode left", [] { PWR->CR5 = PWR->CR5 | PWR_CR5_R1MODE; },
                                  "PWR CR5", "SYSCLK above 150 MHz"},
                      AnyTimeCase{"PLLN changed while the PLL runs", [] { SetPllN(84U); },
                                  "RCC PLLCFGR", "while the PLL is on"},
                      AnyTimeCase{"PLLN written as it is", [] { SetPllN(85U); }, nullptr, nullptr},
                      AnyTimeCase{"an output enable set while the PLL runs",
                                  [] { RCC->PLLCFGR = RCC->PLLCFGR | RCC_PLLCFGR_PLLQEN; }, nullptr,
                                  nullptr}));

TEST_F(ChipRulesTest, PllSettingsChangeOnlyOnceThePllHasStopped)
{
    LockPllAt170MHz();
    const ExpectRuleBreaks rules;
    SetPllN(84U);
    ASSERT_EQ(rules.Breaks().size(), 1U) << "locked and not in use: on all the same";
    RCC->CR = RCC->CR & ~RCC_CR_PLLON;
    while ((RCC->CR & RCC_CR_PLLRDY) != 0U) {
    }
    SetPllN(85U);
    EXPECT_EQ(rules.Breaks().size(), 1U) << "PLLON = 0 and PLLRDY = 0: free";
}

// TIM1 counting up at 16 MHz with ARR 799: an update, and UIF, every 50 us.
void StartTimer()
{
    // No clock set-up may precede this: at 170 MHz the update would come every 4.7 us.
    __HAL_RCC_TIM1_CLK_ENABLE();
    TIM1->ARR = 799U;
    TIM1->CR1 = TIM_CR1_CEN;
}

TEST_F(ChipRulesTest, ReadModifyWriteOfTim1SrLosesAFlagSetBetweenItsReadAndItsWrite)
{
    StartTimer();
    TIM1->SR = 0U;
    // The processor is held for 60 us between the read and the write of `&=`: an update
    // sets UIF in between, and the write's 0 for UIF clears it unseen.
    sim::StallProcessorAfterReads(&TIM1->SR, sim::UsToTicks(60), 1U);
    {
        const ExpectRuleBreaks rules;
        // SR's flags are cleared by writing 0 and kept by writing 1. The read returns UIF = 0, the
        // update comes within the 60 us as the period is 50 us, and the stale 0 then clears it.
        TIM1->SR &= ~TIM_SR_CC1IF;
        ASSERT_EQ(rules.Breaks().size(), 1U);
        EXPECT_TRUE(Mentions(rules.Breaks()[0], "TIM1 SR", "lost flag"));
        EXPECT_EQ(rules.Breaks()[0].address, TIM1_BASE + offsetof(TIM_TypeDef, SR));
    }
    EXPECT_EQ(TIM1->SR & TIM_SR_UIF, 0U) << "the update was lost";

    // A plain store clears only the flag it names.
    TIM1->SR = 0U;
    sim::StallProcessor(sim::UsToTicks(60));
    // A 1 in all other flags leaves them as they are, so the UIF set during the stall survives.
    TIM1->SR = TIM_SR_FLAGS & ~TIM_SR_CC1IF;
    EXPECT_NE(TIM1->SR & TIM_SR_UIF, 0U);
    // So does a read-modify-write with nothing set between read and write.
    TIM1->SR &= ~TIM_SR_UIF;
    EXPECT_EQ(TIM1->SR & TIM_SR_UIF, 0U);
}

TEST_F(ChipRulesTest, Tim1BdtrKeepsWhatItsLockLevelFreezes)
{
    __HAL_RCC_TIM1_CLK_ENABLE();
    constexpr uint32_t kDeadTime = 50U;
    // This first write sets the level and the values it freezes; the writes below differ from it
    // in one thing each.
    TIM1->BDTR = TIM_BDTR_LOCK_0 | TIM_BDTR_BKE | kDeadTime;  // lock level 1
    const ExpectRuleBreaks rules;
    TIM1->BDTR = TIM_BDTR_LOCK_0 | TIM_BDTR_BKE | TIM_BDTR_MOE | kDeadTime;  // MOE stays free
    EXPECT_TRUE(rules.Breaks().empty());
    // Level 1 freezes the dead time, so 51 is refused; the next write keeps 50 but takes LOCK back
    // to 0, which is refused as well.
    TIM1->BDTR = TIM_BDTR_LOCK_0 | TIM_BDTR_BKE | (kDeadTime + 1U);
    TIM1->BDTR = TIM_BDTR_BKE | kDeadTime;
    ASSERT_EQ(rules.Breaks().size(), 2U);
    EXPECT_TRUE(Mentions(rules.Breaks()[0], "TIM1 BDTR", "lock level 1"));
    EXPECT_TRUE(Mentions(rules.Breaks()[1], "TIM1 BDTR", "LOCK"));
    EXPECT_EQ(TIM1->BDTR & (TIM_BDTR_LOCK_Msk | TIM_BDTR_DTG_Msk), TIM_BDTR_LOCK_0 | kDeadTime);
}

TEST_F(ChipRulesTest, LockLevelIsWrittenOnceAfterReset)
{
    __HAL_RCC_TIM1_CLK_ENABLE();
    // Writing LOCK = 0 also uses up the one write after reset, so the later attempt at LOCK_1 is
    // reported and the level stays 0.
    TIM1->BDTR = TIM_BDTR_BKE;  // LOCK 0 from now on, as the power stage leaves it
    const ExpectRuleBreaks rules;
    TIM1->BDTR = TIM_BDTR_BKE | 20U;  // level 0 freezes nothing else
    EXPECT_TRUE(rules.Breaks().empty());
    TIM1->BDTR = TIM_BDTR_BKE | TIM_BDTR_LOCK_1;
    ASSERT_EQ(rules.Breaks().size(), 1U);
    EXPECT_EQ(TIM1->BDTR & TIM_BDTR_LOCK_Msk, 0U);
}

// SPI1 as a master at 10.625 MHz (170 MHz / 16), 8-bit frames.
SPI_HandleTypeDef SpiAt10MHz()
{
    // The caller must have set 170 MHz before; from the 16 MHz after reset the same divider would
    // give 1 MHz.
    SPI_HandleTypeDef spi = {};
    spi.Instance = SPI1;
    spi.Init.Mode = SPI_MODE_MASTER;
    spi.Init.Direction = SPI_DIRECTION_2LINES;
    spi.Init.DataSize = SPI_DATASIZE_8BIT;
    spi.Init.NSS = SPI_NSS_SOFT;
    spi.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_16;
    // EXPECT_ rather than ASSERT_, which needs a function that returns void.
    EXPECT_EQ(HAL_SPI_Init(&spi), HAL_OK);
    return spi;
}

// SPI1's clock and data pins PA5..PA7 at an output speed.
void SetSpiPins(uint32_t speed)
{
    // Called after SpiAt10MHz, so the speed given here is the one in force during the transfers.
    GPIO_InitTypeDef pins = {};
    pins.Pin = GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7;
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Speed = speed;
    pins.Alternate = GPIO_AF5_SPI1;
    HAL_GPIO_Init(GPIOA, &pins);
}

TEST_F(ChipRulesTest, SpiPinsTooSlowForTheirClockAreReported)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    SPI_HandleTypeDef spi = SpiAt10MHz();
    const uint8_t tx[2] = {0U, 0U};
    uint8_t rx[2] = {0U, 0U};
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 2U, 2U), HAL_OK) << "medium speed is rated";

    SetSpiPins(GPIO_SPEED_FREQ_LOW);
    const ExpectRuleBreaks rules;
    // The transfer still succeeds: a slow pin is reported, not simulated as an error. Three slow
    // pins and two bytes make one report, which names PA5.
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 2U, 2U), HAL_OK);
    ASSERT_EQ(rules.Breaks().size(), 1U) << "told once";
    EXPECT_TRUE(Mentions(rules.Breaks()[0], "GPIOA OSPEEDR", "PA5"));
}

TEST_F(ChipRulesTest, ASlowSpiPinIsToldAgainAfterItsPortChangesAndNoMoreOnceFast)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    SPI_HandleTypeDef spi = SpiAt10MHz();
    SetSpiPins(GPIO_SPEED_FREQ_LOW);
    const uint8_t tx[1] = {0U};
    uint8_t rx[1] = {0U};
    const ExpectRuleBreaks rules;
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 1U, 2U), HAL_OK);
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 1U, 2U), HAL_OK);
    EXPECT_EQ(rules.Breaks().size(), 1U) << "the port unchanged: told once";
    GPIOA->BSRR = GPIO_PIN_4;  // another pin of the port (the sensor's chip select)
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 1U, 2U), HAL_OK);
    EXPECT_EQ(rules.Breaks().size(), 2U) << "told again after a change of the port";
    SetSpiPins(GPIO_SPEED_FREQ_VERY_HIGH);
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 1U, 2U), HAL_OK);
    // The port changes once more, which would bring a new report if the pins were still slow.
    GPIOA->BSRR = static_cast<uint32_t>(GPIO_PIN_4) << GPIO_BSRR_BR_Pos;
    EXPECT_EQ(HAL_SPI_TransmitReceive(&spi, tx, rx, 1U, 2U), HAL_OK);
    EXPECT_EQ(rules.Breaks().size(), 2U) << "fast pins: nothing to tell";
}

// A write of CR1 or CR2 that flips `bits` on the enabled master, idle or with a frame
// shifting.
struct SpiWriteCase {
    const char* what;
    bool cr2;
    uint32_t bits;
    bool shifting;
    const char* words;  // the rule broken, or nullptr
};

void PrintTo(const SpiWriteCase& c, std::ostream* os)
{
    *os << c.what;
}

class SpiWriteRuleTest : public BoardTest, public ::testing::WithParamInterface<SpiWriteCase> {};

TEST_P(SpiWriteRuleTest, OnlyTheManualsRulesAreReported)
{
    const SpiWriteCase& c = GetParam();
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    (void)SpiAt10MHz();
    SPI1->CR1 = SPI1->CR1 | SPI_CR1_SPE;
    const ExpectRuleBreaks rules;
    if (c.shifting) {
        Reg_Write8(SPI1->DR, 0U);  // 0.75 us of serial clock
        ASSERT_NE(SPI1->SR & SPI_SR_BSY, 0U);
    }
    reg32_t& reg = c.cr2 ? SPI1->CR2 : SPI1->CR1;
    reg = reg ^ c.bits;
    EXPECT_TRUE(BrokeOnly(rules,
                          c.words == nullptr ? nullptr
                          : c.cr2            ? "SPI1 CR2"
                                             : "SPI1 CR1",
                          c.words))
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Spi, SpiWriteRuleTest,
    ::testing::Values(
        SpiWriteCase{"BR, enabled and idle", false, SPI_CR1_BR_0, false, nullptr},
        SpiWriteCase{"CPOL and LSBFIRST, enabled and idle", false, SPI_CR1_CPOL | SPI_CR1_LSBFIRST,
                     false, nullptr},
        SpiWriteCase{"BR during a frame", false, SPI_CR1_BR_0, true, "transfer is ongoing"},
        SpiWriteCase{"CPHA during a frame", false, SPI_CR1_CPHA, true, "transfer is ongoing"},
        SpiWriteCase{"LSBFIRST during a frame", false, SPI_CR1_LSBFIRST, true,
                     "transfer is ongoing"},
        SpiWriteCase{"RXONLY during a frame", false, SPI_CR1_RXONLY, true, nullptr},
        SpiWriteCase{"BIDIMODE, enabled", false, SPI_CR1_BIDIMODE, false, nullptr},
        SpiWriteCase{"CRCEN, enabled", false, SPI_CR1_CRCEN, false, "SPE = 0"},
        SpiWriteCase{"FRF, enabled", true, SPI_CR2_FRF, false, "SPE = 0"},
        SpiWriteCase{"NSSP, enabled", true, SPI_CR2_NSSP, false, "SPE = 0"},
        SpiWriteCase{"LDMA_TX, enabled", true, SPI_CR2_LDMA_TX, false, "SPE = 0"},
        SpiWriteCase{"LDMA_RX, enabled", true, SPI_CR2_LDMA_RX, false, "SPE = 0"},
        SpiWriteCase{"FRXTH during a frame", true, SPI_CR2_FRXTH, true, nullptr}));

TEST_F(ChipRulesTest, SpiFrameFormatChangedWithTheSpiDisabledIsAllowed)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    (void)SpiAt10MHz();
    const ExpectRuleBreaks rules;
    SPI1->CR2 = SPI1->CR2 | SPI_CR2_FRF | SPI_CR2_LDMA_TX;
    SPI1->CR1 = SPI1->CR1 | SPI_CR1_CRCEN;
    SPI1->CR1 = (SPI1->CR1 & ~SPI_CR1_CRCEN) | SPI_CR1_SPE;  // disabled until this write
    EXPECT_TRUE(rules.Breaks().empty());
}

class AdcRuleTest : public BoardTest {
protected:
    // Leaves ADC1 enabled and armed: TIM1 is not started, so no trigger ends the wait and JADSTART
    // stays set until a test stops it.
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        adc_.Instance = ADC1;
        adc_.Init.ClockPrescaler = ADC_CLOCK_SYNC_PCLK_DIV4;
        adc_.Init.ScanConvMode = ADC_SCAN_ENABLE;
        adc_.Init.EOCSelection = ADC_EOC_SINGLE_CONV;
        adc_.Init.NbrOfConversion = 1U;
        ASSERT_EQ(HAL_ADC_Init(&adc_), HAL_OK);
        ADC_InjectionConfTypeDef config = {};
        config.InjectedChannel = ADC_CHANNEL_1;
        config.InjectedRank = 1U;
        config.InjectedNbrOfConversion = 1U;
        config.InjectedSamplingTime = ADC_SAMPLETIME_24CYCLES_5;
        config.ExternalTrigInjecConv = ADC_EXTERNALTRIGINJEC_T1_TRGO;
        config.ExternalTrigInjecConvEdge = ADC_EXTERNALTRIGINJECCONV_EDGE_RISING;
        ASSERT_EQ(HAL_ADCEx_InjectedConfigChannel(&adc_, &config), HAL_OK);
        ASSERT_EQ(HAL_ADCEx_InjectedStart(&adc_), HAL_OK);  // waiting for TIM1's trigger
    }

    ADC_HandleTypeDef adc_ = {};
};

TEST_F(AdcRuleTest, WritesAStartedAdcForbidsAreReported)
{
    const uint32_t jsqr = ADC1->JSQR;
    const ExpectRuleBreaks rules;
    ADC1->JSQR = jsqr | (ADC_CHANNEL_2 << ADC_JSQR_JSQ1_Pos);
    ADC1->SMPR1 = ADC1->SMPR1 ^ 1U;
    ADC1->CR = ADC1->CR | ADC_CR_ADCAL;
    ASSERT_EQ(rules.Breaks().size(), 3U);
    EXPECT_TRUE(Mentions(rules.Breaks()[0], "ADC1 JSQR", "JQDIS"));
    EXPECT_TRUE(Mentions(rules.Breaks()[1], "ADC1 SMPR", "JADSTART = 0"));
    EXPECT_TRUE(Mentions(rules.Breaks()[2], "ADC1 CR", "ADCAL"));
    EXPECT_EQ(ADC1->JSQR, jsqr) << "the injected sequence kept its channels";
}

TEST_F(AdcRuleTest, StoppedAndDisabledTheSameWritesAreAllowed)
{
    // The stop clears JADSTART and ADEN, the bits that made the same writes a break in the test
    // before.
    ASSERT_EQ(HAL_ADCEx_InjectedStop(&adc_), HAL_OK);
    const ExpectRuleBreaks rules;
    ADC1->JSQR = ADC1->JSQR | (ADC_CHANNEL_2 << ADC_JSQR_JSQ1_Pos);
    ADC1->SMPR1 = ADC1->SMPR1 ^ 1U;
    EXPECT_EQ(HAL_ADCEx_Calibration_Start(&adc_, ADC_SINGLE_ENDED), HAL_OK);
    EXPECT_TRUE(rules.Breaks().empty());
}

TEST_F(ChipRulesTest, UsartConfigurationChangedWhileEnabledIsReported)
{
    __HAL_RCC_USART2_CLK_ENABLE();
    USART2->BRR = 139U;
    USART2->CR1 = USART_CR1_UE | USART_CR1_TE | USART_CR1_RE;
    const ExpectRuleBreaks rules;
    USART2->CR1 = USART_CR1_UE | USART_CR1_TE;  // the directions may change while enabled
    EXPECT_TRUE(rules.Breaks().empty());
    USART2->BRR = 1389U;
    // M0 sets the word length, which unlike TE and RE is fixed while UE is set.
    USART2->CR1 = USART_CR1_UE | USART_CR1_TE | USART_CR1_M0;
    ASSERT_EQ(rules.Breaks().size(), 2U);
    EXPECT_TRUE(Mentions(rules.Breaks()[0], "USART2 BRR", "UE = 0"));
    EXPECT_TRUE(Mentions(rules.Breaks()[1], "USART2 CR1", "UE = 0"));
    // UE goes off first; with the two stores swapped, BRR would again be written while enabled.
    USART2->CR1 = 0U;
    USART2->BRR = 139U;
    EXPECT_EQ(rules.Breaks().size(), 2U) << "disabled, it takes its configuration";
}

}  // namespace
