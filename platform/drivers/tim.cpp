// TIM1 set-up at register level: time base, clock source, master trigger, break input,
// output channels, break and dead time.
#include "platform/hal.h"

namespace {

// Programs a timer for PWM from checked settings: the public calls return HAL_ERROR before they
// touch a register if the handle or a value is not accepted. HAL_TIM_Base_Init comes first, since
// it runs the MSP hook, and the trigger, break input and channel calls build on it.
// HAL_TIMEx_ConfigBreakDeadTime belongs after those, because a lock level written to BDTR freezes
// settings in other registers until reset. The counter is not started and no channel output is
// enabled here.
constexpr uint32_t kTimMax16 = 0xFFFFU;
constexpr uint32_t kTimFilterMax = 0xFU;
constexpr uint32_t kTimDeadTimeMax = 0xFFU;
constexpr uint32_t kTimOcModeBits = TIM_CCMR1_OC1M_Msk;
// Channel 2's (and 4's) bits in CCMRx are channel 1's (and 3's) moved by 8.
constexpr uint32_t kTimCcmrChannelShift = 8U;
// OISx and OISxN of channel n sit 2(n - 1) above channel 1's in CR2.
constexpr uint32_t kTimCr2ChannelShift = 2U;
constexpr uint32_t kTimChannelCount = 4U;

bool Tim_Valid(const TIM_HandleTypeDef* htim)
{
    return htim != nullptr && htim->Instance != nullptr;
}

// Period 0 is refused because an auto-reload value of 0 stops the counter. Prescaler and Period
// are each one less than the count: counting up at 170 MHz, Prescaler 0 and Period 8499 give 20
// kHz.
bool Tim_BaseOffered(const TIM_Base_InitTypeDef& init)
{
    const bool mode = init.CounterMode == TIM_COUNTERMODE_UP ||
                      init.CounterMode == TIM_COUNTERMODE_DOWN ||
                      init.CounterMode == TIM_COUNTERMODE_CENTERALIGNED1 ||
                      init.CounterMode == TIM_COUNTERMODE_CENTERALIGNED2 ||
                      init.CounterMode == TIM_COUNTERMODE_CENTERALIGNED3;
    const bool division = init.ClockDivision == TIM_CLOCKDIVISION_DIV1 ||
                          init.ClockDivision == TIM_CLOCKDIVISION_DIV2 ||
                          init.ClockDivision == TIM_CLOCKDIVISION_DIV4;
    const bool preload = init.AutoReloadPreload == TIM_AUTORELOAD_PRELOAD_DISABLE ||
                         init.AutoReloadPreload == TIM_AUTORELOAD_PRELOAD_ENABLE;
    return mode && division && preload && init.Prescaler <= kTimMax16 && init.Period >= 1U &&
           init.Period <= kTimMax16 && init.RepetitionCounter <= kTimMax16;
}

HAL_StatusTypeDef Tim_SetTimeBase(TIM_HandleTypeDef* htim)
{
    if (!Tim_Valid(htim) || !Tim_BaseOffered(htim->Init)) {
        return HAL_ERROR;
    }
    TIM_TypeDef* tim = htim->Instance;
    const TIM_Base_InitTypeDef& init = htim->Init;
    uint32_t cr1 = tim->CR1;
    const uint32_t target = (cr1 & ~(TIM_CR1_DIR | TIM_CR1_CMS | TIM_CR1_CKD | TIM_CR1_ARPE)) |
                            init.CounterMode | init.ClockDivision | init.AutoReloadPreload;
    // DIR and CMS never change in one write: to edge-aligned first (DIR as it reads),
    // then the direction, then the mode asked for.
    const uint32_t changed = cr1 ^ target;
    if ((changed & TIM_CR1_CMS) != 0U && (changed & TIM_CR1_DIR) != 0U) {
        if ((cr1 & TIM_CR1_CMS) != 0U) {
            cr1 &= ~TIM_CR1_CMS;
            tim->CR1 = cr1;
        }
        cr1 = (cr1 & ~TIM_CR1_DIR) | (target & TIM_CR1_DIR);
        tim->CR1 = cr1;
    }
    tim->CR1 = target;
    tim->ARR = init.Period;
    tim->PSC = init.Prescaler;
    tim->RCR = init.RepetitionCounter;
    // The prescaler and the repetition counter are buffered: an update loads them now.
    tim->EGR = TIM_EGR_UG;
    tim->SR = TIM_SR_FLAGS & ~TIM_SR_UIF;
    return HAL_OK;
}

// The modes are listed one by one because a mask test would also let through codes of the field
// that are not offered.
bool Tim_OcModeOffered(uint32_t mode)
{
    switch (mode) {
        case TIM_OCMODE_TIMING:
        case TIM_OCMODE_ACTIVE:
        case TIM_OCMODE_INACTIVE:
        case TIM_OCMODE_TOGGLE:
        case TIM_OCMODE_FORCED_INACTIVE:
        case TIM_OCMODE_FORCED_ACTIVE:
        case TIM_OCMODE_PWM1:
        case TIM_OCMODE_PWM2:
            return true;
        default:
            return false;
    }
}

// Channel is a bit offset: 0, 4, 8 and 12 select channels 1 to 4, the spacing of their groups in
// CCER. The remainder test rejects values such as 5, and the quotient test those from 16 up, which
// would index past the CCR table.
bool Tim_OcOffered(const TIM_OC_InitTypeDef& oc, uint32_t channel)
{
    return Tim_OcModeOffered(oc.OCMode) && oc.Pulse <= kTimMax16 &&
           (oc.OCPolarity & ~TIM_OCPOLARITY_LOW) == 0U &&
           (oc.OCNPolarity & ~TIM_OCNPOLARITY_LOW) == 0U &&
           (oc.OCFastMode & ~TIM_OCFAST_ENABLE) == 0U &&
           (oc.OCIdleState & ~TIM_OCIDLESTATE_SET) == 0U &&
           (oc.OCNIdleState & ~TIM_OCNIDLESTATE_SET) == 0U && (channel % 4U) == 0U &&
           channel / 4U < kTimChannelCount;
}

// The flag tests admit only 0 or the flag itself. The limits on dead time and filters keep those
// values from spilling into neighbouring BDTR fields.
bool Tim_BreakDeadTimeOffered(const TIM_BreakDeadTimeConfigTypeDef& c)
{
    return (c.OffStateRunMode & ~TIM_OSSR_ENABLE) == 0U &&
           (c.OffStateIDLEMode & ~TIM_OSSI_ENABLE) == 0U &&
           (c.LockLevel & ~TIM_LOCKLEVEL_3) == 0U && c.DeadTime <= kTimDeadTimeMax &&
           (c.BreakState & ~TIM_BREAK_ENABLE) == 0U &&
           (c.BreakPolarity & ~TIM_BREAKPOLARITY_HIGH) == 0U && c.BreakFilter <= kTimFilterMax &&
           (c.BreakAFMode & ~TIM_BREAK_AFMODE_BIDIRECTIONAL) == 0U &&
           (c.Break2State & ~TIM_BREAK2_ENABLE) == 0U &&
           (c.Break2Polarity & ~TIM_BREAK2POLARITY_HIGH) == 0U && c.Break2Filter <= kTimFilterMax &&
           (c.Break2AFMode & ~TIM_BREAK2_AFMODE_BIDIRECTIONAL) == 0U &&
           (c.AutomaticOutput & ~TIM_AUTOMATICOUTPUT_ENABLE) == 0U;
}

}  // namespace

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim)
{
    if (!Tim_Valid(htim) || !Tim_BaseOffered(htim->Init)) {
        return HAL_ERROR;
    }
    // The hook runs only for accepted settings, and before the first timer register is written.
    HAL_TIM_Base_MspInit(htim);
    return Tim_SetTimeBase(htim);
}

// Writes the time base again, with another forced update, but does not call the MSP hook, so
// HAL_TIM_Base_Init must already have run.
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim)
{
    return Tim_SetTimeBase(htim);
}

HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim,
                                            const TIM_ClockConfigTypeDef* sClockSourceConfig)
{
    if (!Tim_Valid(htim) || sClockSourceConfig == nullptr ||
        sClockSourceConfig->ClockSource != TIM_CLOCKSOURCE_INTERNAL) {
        return HAL_ERROR;
    }
    // SMCR at 0 is the slave mode controller off and no external clock: the counter runs
    // on the kernel clock.
    htim->Instance->SMCR = 0U;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(
    TIM_HandleTypeDef* htim, const TIM_MasterConfigTypeDef* sMasterConfig)
{
    if (!Tim_Valid(htim) || sMasterConfig == nullptr ||
        (sMasterConfig->MasterOutputTrigger & ~TIM_CR2_MMS_Msk) != 0U ||
        (sMasterConfig->MasterOutputTrigger2 & ~TIM_CR2_MMS2_Msk) != 0U ||
        sMasterConfig->MasterSlaveMode != TIM_MASTERSLAVEMODE_DISABLE) {
        return HAL_ERROR;
    }
    TIM_TypeDef* tim = htim->Instance;
    // Both trigger fields change in one write, and the idle states that HAL_TIM_PWM_ConfigChannel
    // keeps in CR2 are preserved.
    tim->CR2 = (tim->CR2 & ~(TIM_CR2_MMS_Msk | TIM_CR2_MMS2_Msk)) |
               sMasterConfig->MasterOutputTrigger | sMasterConfig->MasterOutputTrigger2;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_ConfigBreakInput(TIM_HandleTypeDef* htim, uint32_t BreakInput,
                                             const TIMEx_BreakInputConfigTypeDef* sBreakInputConfig)
{
    if (!Tim_Valid(htim) || sBreakInputConfig == nullptr ||
        (BreakInput != TIM_BREAKINPUT_BRK && BreakInput != TIM_BREAKINPUT_BRK2) ||
        sBreakInputConfig->Source != TIM_BREAKINPUTSOURCE_BKIN ||
        (sBreakInputConfig->Enable & ~TIM_BREAKINPUTSOURCE_ENABLE) != 0U ||
        (sBreakInputConfig->Polarity & ~TIM_BREAKINPUTSOURCE_POLARITY_LOW) != 0U) {
        return HAL_ERROR;
    }
    // AF2 has AF1's layout for BRK2: BK2INE at BKINE's place, BK2INP at BKINP's.
    reg32_t& af = (BreakInput == TIM_BREAKINPUT_BRK) ? htim->Instance->AF1 : htim->Instance->AF2;
    // Both bits start cleared, so a disabled source or the other polarity replaces an earlier
    // setting, and the rest of the register is kept.
    uint32_t value = af & ~(TIM_AF1_BKINE | TIM_AF1_BKINP);
    if (sBreakInputConfig->Enable == TIM_BREAKINPUTSOURCE_ENABLE) {
        value |= TIM_AF1_BKINE;
    }
    if (sBreakInputConfig->Polarity == TIM_BREAKINPUTSOURCE_POLARITY_LOW) {
        value |= TIM_AF1_BKINP;
    }
    af = value;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim,
                                            const TIM_OC_InitTypeDef* sConfig, uint32_t Channel)
{
    if (!Tim_Valid(htim) || sConfig == nullptr || !Tim_OcOffered(*sConfig, Channel)) {
        return HAL_ERROR;
    }
    TIM_TypeDef* tim = htim->Instance;
    // Channel 12 gives index 3: CCMR2 shifted by 8, CCR4, and idle bits moved by 6. Channel 8
    // gives index 2: CCMR2 unshifted, CCR3, and idle bits moved by 4.
    const uint32_t index = Channel / 4U;
    const uint32_t ccmr_shift = (index % 2U) * kTimCcmrChannelShift;
    reg32_t& ccmr = (index < 2U) ? tim->CCMR1 : tim->CCMR2;
    reg32_t* const ccr[kTimChannelCount] = {&tim->CCR1, &tim->CCR2, &tim->CCR3, &tim->CCR4};

    // The CC1S field can be written only while the channel is off, so the enable is cleared first.
    // It is not set again here.
    tim->CCER &= ~(TIM_CCER_CC1E << Channel);
    const uint32_t idle_shift = index * kTimCr2ChannelShift;
    tim->CR2 = (tim->CR2 & ~((TIM_CR2_OIS1 | TIM_CR2_OIS1N) << idle_shift)) |
               ((sConfig->OCIdleState | sConfig->OCNIdleState) << idle_shift);
    const uint32_t channel_bits =
        TIM_CCMR1_CC1S_Msk | kTimOcModeBits | TIM_CCMR1_OC1PE | TIM_CCMR1_OC1FE;
    // Clearing CC1S makes the channel an output. Compare preload is set whatever the caller asks,
    // so a later compare value takes effect at an update event and not in mid-period.
    ccmr = (ccmr & ~(channel_bits << ccmr_shift)) |
           ((sConfig->OCMode | TIM_CCMR1_OC1PE | sConfig->OCFastMode) << ccmr_shift);
    *ccr[index] = sConfig->Pulse;
    tim->CCER = (tim->CCER & ~((TIM_CCER_CC1P | TIM_CCER_CC1NP) << Channel)) |
                ((sConfig->OCPolarity | sConfig->OCNPolarity) << Channel);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_EnableDeadTimePreload(TIM_HandleTypeDef* htim)
{
    if (!Tim_Valid(htim)) {
        return HAL_ERROR;
    }
    // With preload on, a dead time written later takes effect at the next update event.
    htim->Instance->DTR2 |= TIM_DTR2_DTPE;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_ConfigBreakDeadTime(
    TIM_HandleTypeDef* htim, const TIM_BreakDeadTimeConfigTypeDef* sBreakDeadTimeConfig)
{
    if (!Tim_Valid(htim) || sBreakDeadTimeConfig == nullptr ||
        !Tim_BreakDeadTimeOffered(*sBreakDeadTimeConfig)) {
        return HAL_ERROR;
    }
    const TIM_BreakDeadTimeConfigTypeDef& c = *sBreakDeadTimeConfig;
    // BDTR is written whole and in one go, since the lock level can be written only once after
    // reset and may freeze the other fields. DeadTime is the raw register code, not a time in
    // nanoseconds. MOE is not among the values, so the write clears it and turns the main output
    // off.
    htim->Instance->BDTR =
        c.DeadTime | c.LockLevel | c.OffStateIDLEMode | c.OffStateRunMode | c.BreakState |
        c.BreakPolarity | c.AutomaticOutput | (c.BreakFilter << TIM_BDTR_BKF_Pos) | c.BreakAFMode |
        (c.Break2Filter << TIM_BDTR_BK2F_Pos) | c.Break2State | c.Break2Polarity | c.Break2AFMode;
    return HAL_OK;
}
