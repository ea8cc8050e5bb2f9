// ADC set-up, multi-ADC mode and the injected group at register level.
#include "adc_control.h"
#include "platform/hal.h"

namespace {

constexpr uint32_t kAdcInjectedRanks = 4U;
// Bit position of each rank's channel number in JSQR, indexed by rank minus one.
constexpr uint32_t kJsqrRankShift[kAdcInjectedRanks] = {ADC_JSQR_JSQ1_Pos, ADC_JSQR_JSQ2_Pos,
                                                        ADC_JSQR_JSQ3_Pos, ADC_JSQR_JSQ4_Pos};
constexpr uint32_t kJsqrChannelField = 0x1FU;
constexpr uint32_t kJextselCodes = ADC_JSQR_JEXTSEL_Msk;

bool Adc_Converting(const ADC_TypeDef* adc)
{
    return (adc->CR & (ADC_CR_ADSTART | ADC_CR_JADSTART)) != 0U;
}

// Of these settings HAL_ADC_Init writes only the clock prescaler to a register. The others must
// equal the one supported value, so an unsupported request fails instead of being silently
// ignored.
bool Adc_InitOffered(const ADC_InitTypeDef& init)
{
    const bool clock = init.ClockPrescaler == ADC_CLOCK_ASYNC_DIV1 ||
                       init.ClockPrescaler == ADC_CLOCK_SYNC_PCLK_DIV1 ||
                       init.ClockPrescaler == ADC_CLOCK_SYNC_PCLK_DIV2 ||
                       init.ClockPrescaler == ADC_CLOCK_SYNC_PCLK_DIV4;
    const bool scan = init.ScanConvMode == ADC_SCAN_DISABLE || init.ScanConvMode == ADC_SCAN_ENABLE;
    const bool eoc =
        init.EOCSelection == ADC_EOC_SINGLE_CONV || init.EOCSelection == ADC_EOC_SEQ_CONV;
    return clock && scan && eoc && init.Resolution == ADC_RESOLUTION_12B &&
           init.DataAlign == ADC_DATAALIGN_RIGHT && init.GainCompensation == 0U &&
           init.LowPowerAutoWait == DISABLE && init.ContinuousConvMode == DISABLE &&
           init.NbrOfConversion == 1U && init.DiscontinuousConvMode == DISABLE &&
           init.ExternalTrigConv == ADC_SOFTWARE_START &&
           init.ExternalTrigConvEdge == ADC_EXTERNALTRIGCONVEDGE_NONE &&
           init.DMAContinuousRequests == DISABLE && init.Overrun == ADC_OVR_DATA_PRESERVED &&
           init.OversamplingMode == DISABLE;
}

bool Adc_InjectedOffered(const ADC_InjectionConfTypeDef& c)
{
    const bool software = c.ExternalTrigInjecConv == ADC_INJECTED_SOFTWARE_START;
    // A software start ignores the edge setting. A hardware trigger needs an edge, and neither
    // code may have bits outside its JSQR field, since both are ORed into the register unshifted.
    const bool trigger =
        software ? true
                 : ((c.ExternalTrigInjecConv & ~kJextselCodes) == 0U &&
                    c.ExternalTrigInjecConvEdge != ADC_EXTERNALTRIGINJECCONV_EDGE_NONE &&
                    (c.ExternalTrigInjecConvEdge & ~ADC_JSQR_JEXTEN_Msk) == 0U);
    // The rank limits also protect the table lookup in HAL_ADCEx_InjectedConfigChannel: a rank
    // from 1 to at most 4 gives an index from 0 to 3.
    return trigger && c.InjectedChannel <= ADC_CHANNEL_MAX && c.InjectedRank >= 1U &&
           c.InjectedNbrOfConversion >= 1U && c.InjectedNbrOfConversion <= kAdcInjectedRanks &&
           c.InjectedRank <= c.InjectedNbrOfConversion &&
           c.InjectedSamplingTime <= ADC_SAMPLETIME_640CYCLES_5 &&
           c.InjectedSingleDiff == ADC_SINGLE_ENDED && c.InjectedOffsetNumber == ADC_OFFSET_NONE &&
           c.InjectedOffset == 0U && c.InjectedDiscontinuousConvMode == DISABLE &&
           c.AutoInjectedConv == DISABLE && c.QueueInjectedContext == DISABLE &&
           c.InjecOversamplingMode == DISABLE;
}

// Sets the channel's sampling time; false when SMPR does not read back as written.
bool Adc_SetSamplingTime(ADC_TypeDef* adc, uint32_t channel, uint32_t code)
{
    reg32_t& smpr = (channel < ADC_SMPR1_CHANNELS) ? adc->SMPR1 : adc->SMPR2;
    const uint32_t shift =
        ADC_SMPR_SMP_Width *
        ((channel < ADC_SMPR1_CHANNELS) ? channel : channel - ADC_SMPR1_CHANNELS);
    const uint32_t value = (smpr & ~(ADC_SMPR_SMP_Msk << shift)) | (code << shift);
    smpr = value;
    return smpr == value;
}

}  // namespace

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc)
{
    if (hadc == nullptr || hadc->Instance == nullptr || !Adc_InitOffered(hadc->Init)) {
        return HAL_ERROR;
    }
    // Must come before the register accesses below, because the regulator start fails on an ADC
    // whose bus clock is off.
    HAL_ADC_MspInit(hadc);
    ADC_TypeDef* adc = hadc->Instance;
    // The common clock may change only while the ADC is disabled.
    if ((adc->CR & ADC_CR_ADEN) != 0U || Adc_StartRegulator(adc) != HAL_OK) {
        return HAL_ERROR;
    }
    // This register is common to ADC1 and ADC2, so the prescaler of the latest call applies to
    // both.
    ADC12_COMMON->CCR =
        (ADC12_COMMON->CCR & ~(ADC_CCR_CKMODE_Msk | ADC_CCR_PRESC_Msk)) | hadc->Init.ClockPrescaler;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef* hadc,
                                                   const ADC_MultiModeTypeDef* multimode)
{
    if (hadc == nullptr || hadc->Instance == nullptr || multimode == nullptr ||
        multimode->Mode != ADC_MODE_INDEPENDENT || multimode->DMAAccessMode != 0U ||
        multimode->TwoSamplingDelay != 0U) {
        return HAL_ERROR;
    }
    if ((hadc->Instance->CR & ADC_CR_ADEN) != 0U) {
        return HAL_ERROR;
    }
    // Independent mode is the zero value of the DUAL field, so clearing it is enough.
    ADC12_COMMON->CCR = ADC12_COMMON->CCR & ~ADC_CCR_DUAL_Msk;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADCEx_InjectedConfigChannel(ADC_HandleTypeDef* hadc,
                                                  const ADC_InjectionConfTypeDef* sConfigInjected)
{
    if (hadc == nullptr || hadc->Instance == nullptr || sConfigInjected == nullptr ||
        !Adc_InjectedOffered(*sConfigInjected)) {
        return HAL_ERROR;
    }
    const ADC_InjectionConfTypeDef& c = *sConfigInjected;
    ADC_TypeDef* adc = hadc->Instance;
    if (Adc_Converting(adc)) {
        return HAL_ERROR;
    }
    // The injected group is set up on an enabled, ready ADC with JADSTART = 0; an ADC that
    // was disabled is disabled again afterwards.
    const bool was_enabled = (adc->CR & ADC_CR_ADEN) != 0U;
    if (Adc_Enable(adc) != HAL_OK) {
        return HAL_ERROR;
    }
    const uint32_t rank_shift = kJsqrRankShift[c.InjectedRank - 1U];
    uint32_t jsqr = adc->JSQR;
    jsqr &= ~(ADC_JSQR_JL_Msk | ADC_JSQR_JEXTSEL_Msk | ADC_JSQR_JEXTEN_Msk |
              (kJsqrChannelField << rank_shift));
    jsqr |= (c.InjectedNbrOfConversion - 1U) << ADC_JSQR_JL_Pos;
    jsqr |= c.InjectedChannel << rank_shift;
    if (c.ExternalTrigInjecConv != ADC_INJECTED_SOFTWARE_START) {
        jsqr |= c.ExternalTrigInjecConv | c.ExternalTrigInjecConvEdge;
    }
    adc->JSQR = jsqr;
    const bool stored =
        adc->JSQR == jsqr && Adc_SetSamplingTime(adc, c.InjectedChannel, c.InjectedSamplingTime);
    if (!was_enabled && Adc_Disable(adc) != HAL_OK) {
        return HAL_ERROR;
    }
    return stored ? HAL_OK : HAL_ERROR;
}

HAL_StatusTypeDef HAL_ADCEx_InjectedStart(ADC_HandleTypeDef* hadc)
{
    if (hadc == nullptr || hadc->Instance == nullptr) {
        return HAL_ERROR;
    }
    ADC_TypeDef* adc = hadc->Instance;
    if ((adc->CR & ADC_CR_JADSTART) != 0U) {
        return HAL_BUSY;
    }
    // Returns only once the ADC reports ready, which it must do before JADSTART is set.
    if (Adc_Enable(adc) != HAL_OK) {
        return HAL_ERROR;
    }
    // These flags clear when written 1. Doing it before the start keeps a finished earlier
    // conversion from being mistaken for the new one.
    adc->ISR = ADC_ISR_JEOC | ADC_ISR_JEOS;
    // With a hardware trigger selected this only arms the group, and conversions begin at the
    // trigger. The mask keeps bits read back as 1, such as ADEN, from being written as new
    // actions.
    adc->CR = (adc->CR & ~kAdcCrActions) | ADC_CR_JADSTART;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_ADCEx_InjectedStop(ADC_HandleTypeDef* hadc)
{
    if (hadc == nullptr || hadc->Instance == nullptr) {
        return HAL_ERROR;
    }
    ADC_TypeDef* adc = hadc->Instance;
    // The group must have stopped before the disable below, since Adc_Disable refuses a converting
    // ADC. If JADSTART does not clear in time, the ADC is left enabled.
    if ((adc->CR & ADC_CR_JADSTART) != 0U) {
        adc->CR = (adc->CR & ~kAdcCrActions) | ADC_CR_JADSTP;
        if (Adc_WaitCrClear(adc, ADC_CR_JADSTART, ADC_STOP_TIMEOUT_MS) != HAL_OK) {
            return HAL_ERROR;
        }
    }
    if ((adc->CR & ADC_CR_ADSTART) != 0U) {
        return HAL_OK;  // the regular group still converts: the ADC stays enabled
    }
    // A timeout from Adc_Disable is reported as HAL_ERROR, so callers see a single failure code.
    return (Adc_Disable(adc) == HAL_OK) ? HAL_OK : HAL_ERROR;
}
