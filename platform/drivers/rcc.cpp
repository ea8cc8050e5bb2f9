// The clock tree at register level: oscillators, PLL, system and bus clocks, and the
// frequencies read back from the registers.
#include "platform/hal.h"

namespace {

constexpr uint32_t kPllConfigMask =
    RCC_PLLCFGR_PLLSRC_Msk | RCC_PLLCFGR_PLLM_Msk | RCC_PLLCFGR_PLLN_Msk | RCC_PLLCFGR_PLLP_Msk |
    RCC_PLLCFGR_PLLQ_Msk | RCC_PLLCFGR_PLLR_Msk | RCC_PLLCFGR_PLLPDIV_Msk;
constexpr uint32_t kPllOutputEnables = RCC_PLLCFGR_PLLPEN | RCC_PLLCFGR_PLLQEN | RCC_PLLCFGR_PLLREN;

// Right shifts of the AHB divider codes 0..15 (0xxx: /1; 1000../2 .. 1111: /512, /32 is
// not offered) and of the APB divider codes 0..7.
constexpr uint8_t kAhbShift[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr uint8_t kApbShift[8] = {0, 0, 0, 0, 1, 2, 3, 4};

constexpr uint32_t kRccHclkStepLimitHz = 80000000U;
constexpr uint32_t kRccHzPerMhz = 1000000U;

// Holds the AHB at half speed for at least 1 us after the switch to the PLL, with the
// processor at `hclk_hz`. Back-to-back loads pipeline to one cycle each, so the hold counts
// one cycle per read: a read per started MHz, 85 at 85 MHz.
void Rcc_HoldHalfSpeed(uint32_t hclk_hz)
{
    const uint32_t reads = (hclk_hz + kRccHzPerMhz - 1U) / kRccHzPerMhz;
    for (uint32_t n = 0U; n < reads; ++n) {
        (void)static_cast<uint32_t>(RCC->PLLCFGR);
    }
}

// Waits until the masked bits of `reg` equal `expected`.
HAL_StatusTypeDef Rcc_WaitFor(const reg32_t& reg, uint32_t mask, uint32_t expected,
                              uint32_t timeout_ms)
{
    const uint32_t start = HAL_GetTick();
    while ((reg & mask) != expected) {
        if ((HAL_GetTick() - start) > timeout_ms) {
            return HAL_TIMEOUT;
        }
    }
    return HAL_OK;
}

uint32_t Rcc_SystemClockInUse(void)
{
    return RCC->CFGR & RCC_CFGR_SWS_Msk;
}

// True when `pll_source` feeds the system clock, directly or through the PLL.
bool Rcc_OscillatorInUse(uint32_t sws_direct, uint32_t pll_source)
{
    const uint32_t sws = Rcc_SystemClockInUse();
    return sws == sws_direct ||
           (sws == RCC_CFGR_SWS_PLL && (RCC->PLLCFGR & RCC_PLLCFGR_PLLSRC_Msk) == pll_source);
}

HAL_StatusTypeDef Rcc_ConfigureHse(uint32_t state)
{
    if (state != RCC_HSE_OFF && state != RCC_HSE_ON && state != RCC_HSE_BYPASS) {
        return HAL_ERROR;
    }
    const uint32_t current = RCC->CR & (RCC_CR_HSEON | RCC_CR_HSEBYP);
    if (Rcc_OscillatorInUse(RCC_CFGR_SWS_HSE, RCC_PLLCFGR_PLLSRC_HSE)) {
        // A running system clock cannot be stopped or switched to bypass.
        return (current == state) ? HAL_OK : HAL_ERROR;
    }
    if (state != RCC_HSE_OFF && current == state) {
        return Rcc_WaitFor(RCC->CR, RCC_CR_HSERDY, RCC_CR_HSERDY, HSE_STARTUP_TIMEOUT);
    }
    // HSEBYP may change only while the oscillator is off.
    if ((current & RCC_CR_HSEON) != 0U) {
        RCC->CR &= ~RCC_CR_HSEON;
        const HAL_StatusTypeDef stopped =
            Rcc_WaitFor(RCC->CR, RCC_CR_HSERDY, 0U, HSE_STARTUP_TIMEOUT);
        if (stopped != HAL_OK) {
            return stopped;
        }
    }
    RCC->CR = (RCC->CR & ~RCC_CR_HSEBYP) | (state & RCC_CR_HSEBYP);
    if (state == RCC_HSE_OFF) {
        return HAL_OK;
    }
    RCC->CR |= RCC_CR_HSEON;
    return Rcc_WaitFor(RCC->CR, RCC_CR_HSERDY, RCC_CR_HSERDY, HSE_STARTUP_TIMEOUT);
}

HAL_StatusTypeDef Rcc_ConfigureHsi(uint32_t state)
{
    if (state != RCC_HSI_OFF && state != RCC_HSI_ON) {
        return HAL_ERROR;
    }
    if (Rcc_OscillatorInUse(RCC_CFGR_SWS_HSI, RCC_PLLCFGR_PLLSRC_HSI)) {
        return (state == RCC_HSI_ON) ? HAL_OK : HAL_ERROR;
    }
    if (state == RCC_HSI_ON) {
        RCC->CR |= RCC_CR_HSION;
        return Rcc_WaitFor(RCC->CR, RCC_CR_HSIRDY, RCC_CR_HSIRDY, RCC_HSI_TIMEOUT_MS);
    }
    RCC->CR &= ~RCC_CR_HSION;
    return Rcc_WaitFor(RCC->CR, RCC_CR_HSIRDY, 0U, RCC_HSI_TIMEOUT_MS);
}

bool Rcc_PllSettingsValid(const RCC_PLLInitTypeDef& pll)
{
    const bool source_ok = pll.PLLSource == RCC_PLLSOURCE_HSI || pll.PLLSource == RCC_PLLSOURCE_HSE;
    const auto even_2_to_8 = [](uint32_t d) { return d == 2U || d == 4U || d == 6U || d == 8U; };
    return source_ok && pll.PLLM >= 1U && pll.PLLM <= 16U && pll.PLLN >= 8U && pll.PLLN <= 127U &&
           pll.PLLP >= 2U && pll.PLLP <= 31U && even_2_to_8(pll.PLLQ) && even_2_to_8(pll.PLLR);
}

uint32_t Rcc_PllConfigBits(const RCC_PLLInitTypeDef& pll)
{
    return pll.PLLSource | ((pll.PLLM - 1U) << RCC_PLLCFGR_PLLM_Pos) |
           (pll.PLLN << RCC_PLLCFGR_PLLN_Pos) | (pll.PLLP << RCC_PLLCFGR_PLLPDIV_Pos) |
           ((pll.PLLQ / 2U - 1U) << RCC_PLLCFGR_PLLQ_Pos) |
           ((pll.PLLR / 2U - 1U) << RCC_PLLCFGR_PLLR_Pos);
}

HAL_StatusTypeDef Rcc_ConfigurePll(const RCC_PLLInitTypeDef& pll)
{
    if (pll.PLLState == RCC_PLL_NONE) {
        return HAL_OK;
    }
    const bool on = pll.PLLState == RCC_PLL_ON;
    if ((!on && pll.PLLState != RCC_PLL_OFF) || (on && !Rcc_PllSettingsValid(pll))) {
        return HAL_ERROR;
    }
    if (Rcc_SystemClockInUse() == RCC_CFGR_SWS_PLL) {
        // The PLL that clocks the system can be neither stopped nor changed.
        const bool same = on && (RCC->PLLCFGR & kPllConfigMask) == Rcc_PllConfigBits(pll);
        return same ? HAL_OK : HAL_ERROR;
    }
    RCC->CR &= ~RCC_CR_PLLON;
    const HAL_StatusTypeDef stopped = Rcc_WaitFor(RCC->CR, RCC_CR_PLLRDY, 0U, RCC_PLL_TIMEOUT_MS);
    if (stopped != HAL_OK) {
        return stopped;
    }
    if (!on) {
        RCC->PLLCFGR &= ~(kPllOutputEnables | RCC_PLLCFGR_PLLSRC_Msk);
        return HAL_OK;
    }
    RCC->PLLCFGR = (RCC->PLLCFGR & ~(kPllConfigMask | kPllOutputEnables)) | Rcc_PllConfigBits(pll);
    RCC->CR |= RCC_CR_PLLON;
    const HAL_StatusTypeDef locked =
        Rcc_WaitFor(RCC->CR, RCC_CR_PLLRDY, RCC_CR_PLLRDY, RCC_PLL_TIMEOUT_MS);
    if (locked != HAL_OK) {
        return locked;
    }
    // The R output is the one that can clock the system.
    RCC->PLLCFGR |= RCC_PLLCFGR_PLLREN;
    return HAL_OK;
}

HAL_StatusTypeDef Flash_SetLatency(uint32_t latency)
{
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY_Msk) | latency;
    return ((FLASH->ACR & FLASH_ACR_LATENCY_Msk) == latency) ? HAL_OK : HAL_ERROR;
}

HAL_StatusTypeDef Rcc_SwitchSystemClock(uint32_t source)
{
    uint32_t ready = 0U;
    if (source == RCC_SYSCLKSOURCE_HSI) {
        ready = RCC_CR_HSIRDY;
    } else if (source == RCC_SYSCLKSOURCE_HSE) {
        ready = RCC_CR_HSERDY;
    } else if (source == RCC_SYSCLKSOURCE_PLLCLK) {
        ready = RCC_CR_PLLRDY;
    } else {
        return HAL_ERROR;
    }
    if ((RCC->CR & ready) == 0U) {
        return HAL_ERROR;
    }
    RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_SW_Msk) | source;
    const uint32_t in_use = (source >> RCC_CFGR_SW_Pos) << RCC_CFGR_SWS_Pos;
    const HAL_StatusTypeDef status =
        Rcc_WaitFor(RCC->CFGR, RCC_CFGR_SWS_Msk, in_use, RCC_CLOCKSWITCH_TIMEOUT_MS);
    if (status != HAL_OK) {
        // Withdrawn: SW back to the clock in use, so a source that becomes ready later
        // does not take over with dividers set for another clock.
        const uint32_t cfgr = RCC->CFGR;
        const uint32_t sw = ((cfgr & RCC_CFGR_SWS_Msk) >> RCC_CFGR_SWS_Pos) << RCC_CFGR_SW_Pos;
        RCC->CFGR = (cfgr & ~RCC_CFGR_SW_Msk) | sw;
    }
    return status;
}

uint32_t Rcc_PllRFreq(void)
{
    const uint32_t cfg = RCC->PLLCFGR;
    const uint32_t source = cfg & RCC_PLLCFGR_PLLSRC_Msk;
    uint32_t input = 0U;
    if (source == RCC_PLLCFGR_PLLSRC_HSI) {
        input = HSI_VALUE;
    } else if (source == RCC_PLLCFGR_PLLSRC_HSE) {
        input = HSE_VALUE;
    }
    const uint32_t m = ((cfg & RCC_PLLCFGR_PLLM_Msk) >> RCC_PLLCFGR_PLLM_Pos) + 1U;
    const uint32_t n = (cfg & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
    const uint32_t r = (((cfg & RCC_PLLCFGR_PLLR_Msk) >> RCC_PLLCFGR_PLLR_Pos) + 1U) * 2U;
    return (input / m) * n / r;
}

}  // namespace

HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* RCC_OscInitStruct)
{
    if (RCC_OscInitStruct == nullptr) {
        return HAL_ERROR;
    }
    const RCC_OscInitTypeDef& osc = *RCC_OscInitStruct;
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSE) != 0U) {
        const HAL_StatusTypeDef status = Rcc_ConfigureHse(osc.HSEState);
        if (status != HAL_OK) {
            return status;
        }
    }
    if ((osc.OscillatorType & RCC_OSCILLATORTYPE_HSI) != 0U) {
        const HAL_StatusTypeDef status = Rcc_ConfigureHsi(osc.HSIState);
        if (status != HAL_OK) {
            return status;
        }
    }
    return Rcc_ConfigurePll(osc.PLL);
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* RCC_ClkInitStruct,
                                      uint32_t FLatency)
{
    if (RCC_ClkInitStruct == nullptr || FLatency > FLASH_LATENCY_15) {
        return HAL_ERROR;
    }
    const RCC_ClkInitTypeDef& clk = *RCC_ClkInitStruct;
    const uint32_t latency_before = FLASH->ACR & FLASH_ACR_LATENCY_Msk;
    // The flash needs its wait states before the clock rises.
    if (FLatency > latency_before && Flash_SetLatency(FLatency) != HAL_OK) {
        return HAL_ERROR;
    }
    const bool to_pll =
        (clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U && clk.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK;
    const uint32_t hpre = (clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0U
                              ? (clk.AHBCLKDivider & RCC_CFGR_HPRE_Msk)
                              : (RCC->CFGR & RCC_CFGR_HPRE_Msk);
    // A switch to the PLL whose clock would give more than 80 MHz on the AHB goes through
    // AHB /2 for at least 1 us, so the supply takes the step in two halves.
    const bool onto_pll = to_pll && Rcc_SystemClockInUse() != RCC_CFGR_SWS_PLL;
    const uint32_t pll_hz = onto_pll ? Rcc_PllRFreq() : 0U;
    const bool half_step =
        onto_pll && (pll_hz >> kAhbShift[hpre >> RCC_CFGR_HPRE_Pos]) > kRccHclkStepLimitHz;
    if (half_step) {
        RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_HPRE_Msk) | RCC_CFGR_HPRE_DIV2;
        // The switch's time-out runs on the tick, which must follow the halved clock.
        SystemCoreClock = HAL_RCC_GetHCLKFreq();
        (void)HAL_InitTick(uwTickPrio);
    } else if ((clk.ClockType & RCC_CLOCKTYPE_HCLK) != 0U) {
        RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_HPRE_Msk) | hpre;
    }
    HAL_StatusTypeDef status = HAL_OK;
    if ((clk.ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U) {
        status = Rcc_SwitchSystemClock(clk.SYSCLKSource);
    }
    if (half_step) {
        if (status == HAL_OK) {
            Rcc_HoldHalfSpeed(pll_hz >> 1U);
        }
        // After a failed switch, withdrawn, the clock is what it was: the divider asked
        // for is safe.
        RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_HPRE_Msk) | hpre;
    }
    if (status == HAL_OK && FLatency < latency_before) {
        status = Flash_SetLatency(FLatency);
    }
    if (status == HAL_OK && (clk.ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
        RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_PPRE1_Msk) |
                    ((clk.APB1CLKDivider << RCC_CFGR_PPRE1_Pos) & RCC_CFGR_PPRE1_Msk);
    }
    if (status == HAL_OK && (clk.ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
        RCC->CFGR = (RCC->CFGR & ~RCC_CFGR_PPRE2_Msk) |
                    ((clk.APB2CLKDivider << RCC_CFGR_PPRE2_Pos) & RCC_CFGR_PPRE2_Msk);
    }
    // The tick follows the clock that actually runs, after a failed switch as well.
    SystemCoreClock = HAL_RCC_GetHCLKFreq();
    const HAL_StatusTypeDef tick = HAL_InitTick(uwTickPrio);
    return (status != HAL_OK) ? status : tick;
}

void HAL_RCC_EnableCSS(void)
{
    RCC->CR |= RCC_CR_CSSON;
}

uint32_t HAL_RCC_GetSysClockFreq(void)
{
    switch (Rcc_SystemClockInUse()) {
        case RCC_CFGR_SWS_HSI:
            return HSI_VALUE;
        case RCC_CFGR_SWS_HSE:
            return HSE_VALUE;
        case RCC_CFGR_SWS_PLL:
            return Rcc_PllRFreq();
        default:
            return 0U;
    }
}

uint32_t HAL_RCC_GetHCLKFreq(void)
{
    const uint32_t code = (RCC->CFGR & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos;
    return HAL_RCC_GetSysClockFreq() >> kAhbShift[code];
}

uint32_t HAL_RCC_GetPCLK1Freq(void)
{
    const uint32_t code = (RCC->CFGR & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos;
    return HAL_RCC_GetHCLKFreq() >> kApbShift[code];
}

uint32_t HAL_RCC_GetPCLK2Freq(void)
{
    const uint32_t code = (RCC->CFGR & RCC_CFGR_PPRE2_Msk) >> RCC_CFGR_PPRE2_Pos;
    return HAL_RCC_GetHCLKFreq() >> kApbShift[code];
}
