#include "power/power_stage.h"

TIM_HandleTypeDef htim1;

namespace {

// The first time base, replaced by Tim1_Prepare20kHz before any use: 170 MHz /
// (2 x 4249) = 20 004.7 Hz, the compares at half period.
constexpr uint32_t kInitialPeriod = 4249U;
constexpr uint32_t kInitialPulse = 2125U;
constexpr uint32_t kInitialDeadTime = 100U;  // 588 ns
constexpr uint32_t kRepetitionOnePerPeriod = 1U;

void Tim1_ConfigPwmChannel(TIM_OC_InitTypeDef* config, uint32_t channel)
{
    if (HAL_TIM_PWM_ConfigChannel(&htim1, config, channel) != HAL_OK) {
        Error_Handler();
    }
}

}  // namespace

void GatePins_ForceLowGPIO(void)
{
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOAEN;
    (void)static_cast<uint32_t>(RCC->AHB2ENR);
    RCC->AHB2ENR |= RCC_AHB2ENR_GPIOBEN;
    (void)static_cast<uint32_t>(RCC->AHB2ENR);

    // Latches low before the pins change mode, so none can go high on the way.
    HAL_GPIO_WritePin(GPIOA, TEST_GATE_HIGH_PINS, GPIO_PIN_RESET);
    HAL_GPIO_WritePin(GPIOB, TEST_GATE_LOW_PINS, GPIO_PIN_RESET);

    GPIO_InitTypeDef pins = {};
    pins.Mode = GPIO_MODE_OUTPUT_PP;
    pins.Pull = GPIO_NOPULL;
    pins.Speed = GPIO_SPEED_FREQ_LOW;
    pins.Pin = TEST_GATE_HIGH_PINS;
    HAL_GPIO_Init(GPIOA, &pins);
    pins.Pin = TEST_GATE_LOW_PINS;
    HAL_GPIO_Init(GPIOB, &pins);
}

void PowerStage_AllOff(void)
{
    TIM1->BDTR &= ~TIM_BDTR_MOE;
    TIM1->CCER = 0U;
    TIM1->CR1 &= ~TIM_CR1_CEN;
    TIM1->CCR1 = TEST_TIM_HALF;
    TIM1->CCR2 = TEST_TIM_HALF;
    TIM1->CCR3 = TEST_TIM_HALF;
    TIM1->CNT = 0U;
    // A flag whose cause is still present (an active break input) sets again.
    TIM1->SR = 0U;
    GatePins_ForceLowGPIO();
}

void MX_TIM1_Init(void)
{
    htim1.Instance = TIM1;
    htim1.Init.Prescaler = 0U;
    htim1.Init.CounterMode = TIM_COUNTERMODE_CENTERALIGNED1;
    htim1.Init.Period = kInitialPeriod;
    htim1.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim1.Init.RepetitionCounter = kRepetitionOnePerPeriod;
    htim1.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    if (HAL_TIM_Base_Init(&htim1) != HAL_OK) {
        Error_Handler();
    }

    TIM_ClockConfigTypeDef clock = {};
    clock.ClockSource = TIM_CLOCKSOURCE_INTERNAL;
    if (HAL_TIM_ConfigClockSource(&htim1, &clock) != HAL_OK) {
        Error_Handler();
    }
    if (HAL_TIM_PWM_Init(&htim1) != HAL_OK) {
        Error_Handler();
    }

    TIM_MasterConfigTypeDef master = {};
    master.MasterOutputTrigger = TIM_TRGO_UPDATE;
    master.MasterOutputTrigger2 = TIM_TRGO2_RESET;
    master.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
    if (HAL_TIMEx_MasterConfigSynchronization(&htim1, &master) != HAL_OK) {
        Error_Handler();
    }

    // The BKIN pin not inverted: the break acts while PB12 is low (BKP = 0 below).
    TIMEx_BreakInputConfigTypeDef break_input = {};
    break_input.Source = TIM_BREAKINPUTSOURCE_BKIN;
    break_input.Enable = TIM_BREAKINPUTSOURCE_ENABLE;
    break_input.Polarity = TIM_BREAKINPUTSOURCE_POLARITY_HIGH;
    if (HAL_TIMEx_ConfigBreakInput(&htim1, TIM_BREAKINPUT_BRK, &break_input) != HAL_OK) {
        Error_Handler();
    }

    TIM_OC_InitTypeDef channel = {};
    channel.OCMode = TIM_OCMODE_PWM1;
    channel.Pulse = kInitialPulse;
    channel.OCPolarity = TIM_OCPOLARITY_HIGH;
    channel.OCNPolarity = TIM_OCNPOLARITY_HIGH;
    channel.OCFastMode = TIM_OCFAST_DISABLE;
    channel.OCIdleState = TIM_OCIDLESTATE_RESET;
    channel.OCNIdleState = TIM_OCNIDLESTATE_RESET;
    Tim1_ConfigPwmChannel(&channel, TIM_CHANNEL_1);
    Tim1_ConfigPwmChannel(&channel, TIM_CHANNEL_2);
    Tim1_ConfigPwmChannel(&channel, TIM_CHANNEL_3);

    (void)HAL_TIMEx_EnableDeadTimePreload(&htim1);

    TIM_BreakDeadTimeConfigTypeDef break_dead_time = {};
    break_dead_time.OffStateRunMode = TIM_OSSR_DISABLE;
    break_dead_time.OffStateIDLEMode = TIM_OSSI_DISABLE;
    break_dead_time.LockLevel = TIM_LOCKLEVEL_OFF;
    break_dead_time.DeadTime = kInitialDeadTime;
    break_dead_time.BreakState = TIM_BREAK_ENABLE;
    break_dead_time.BreakPolarity = TIM_BREAKPOLARITY_LOW;
    break_dead_time.BreakFilter = TEST_BKIN_FILTER;
    break_dead_time.BreakAFMode = TIM_BREAK_AFMODE_INPUT;
    break_dead_time.Break2State = TIM_BREAK2_DISABLE;
    break_dead_time.Break2Polarity = TIM_BREAK2POLARITY_HIGH;
    break_dead_time.Break2Filter = 0U;
    break_dead_time.Break2AFMode = TIM_BREAK2_AFMODE_INPUT;
    break_dead_time.AutomaticOutput = TIM_AUTOMATICOUTPUT_DISABLE;
    if (HAL_TIMEx_ConfigBreakDeadTime(&htim1, &break_dead_time) != HAL_OK) {
        Error_Handler();
    }

    HAL_TIM_MspPostInit(&htim1);
}

void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim)
{
    if (htim->Instance != TIM1) {
        return;
    }
    __HAL_RCC_TIM1_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    // PB12 is TIM1_BKIN, an input only (the break is not bidirectional).
    GPIO_InitTypeDef pin = {};
    pin.Pin = GPIO_PIN_12;
    pin.Mode = GPIO_MODE_AF_OD;
    pin.Pull = GPIO_NOPULL;
    pin.Speed = GPIO_SPEED_FREQ_LOW;
    pin.Alternate = GPIO_AF6_TIM1;
    HAL_GPIO_Init(GPIOB, &pin);
}

void HAL_TIM_MspPostInit(TIM_HandleTypeDef* timHandle)
{
    if (timHandle->Instance != TIM1) {
        return;
    }
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef pins = {};
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Pull = GPIO_NOPULL;
    pins.Speed = GPIO_SPEED_FREQ_LOW;
    pins.Pin = GPIO_PIN_13 | GPIO_PIN_14;
    pins.Alternate = GPIO_AF6_TIM1;
    HAL_GPIO_Init(GPIOB, &pins);
    // CH3N on PB15 is alternate function 4, not 6.
    pins.Pin = GPIO_PIN_15;
    pins.Alternate = GPIO_AF4_TIM1;
    HAL_GPIO_Init(GPIOB, &pins);
    pins.Pin = TEST_GATE_HIGH_PINS;
    pins.Alternate = GPIO_AF6_TIM1;
    HAL_GPIO_Init(GPIOA, &pins);
}

void Tim1_Prepare20kHz(void)
{
    PowerStage_AllOff();
    // Back under the timer; with MOE and CCER clear it does not drive them.
    HAL_TIM_MspPostInit(&htim1);

    TIM1->CR1 &= ~TIM_CR1_CEN;
    // Edge-aligned while the time base is rewritten: the mode first (DIR written back as
    // it reads, the count's direction), then the direction, never both in one write.
    TIM1->CR1 &= ~TIM_CR1_CMS;
    TIM1->CR1 &= ~TIM_CR1_DIR;
    TIM1->PSC = TEST_TIM_PSC;
    TIM1->ARR = TEST_TIM_ARR;
    TIM1->RCR = 1U;
    TIM1->CCR1 = TEST_TIM_HALF;
    TIM1->CCR2 = TEST_TIM_HALF;
    TIM1->CCR3 = TEST_TIM_HALF;
    // Centre-aligned mode 1, no auto-reload buffering, tDTS = tCK_INT.
    TIM1->CR1 = (TIM1->CR1 & ~(TIM_CR1_CMS | TIM_CR1_ARPE | TIM_CR1_CKD)) | TIM_CR1_CMS_0;

    // Channel 4 stays internal: OC4REF (PWM mode 2, high from CNT 1750 over the peak and
    // back) is TRGO and never reaches a pin.
    TIM1->CCER &= ~(TIM_CCER_CC4E | TIM_CCER_CC4P);
    TIM1->CCMR2 = (TIM1->CCMR2 & ~(TIM_CCMR2_CC4S | TIM_CCMR2_OC4PE | TIM_CCMR2_OC4M)) |
                  TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1 | TIM_CCMR2_OC4M_0 | TIM_CCMR2_OC4PE;
    TIM1->CCR4 = VECTOR_ADC_TRIGGER_CCR4;
    TIM1->CR2 = (TIM1->CR2 & ~TIM_CR2_MMS) | TIM_CR2_MMS_2 | TIM_CR2_MMS_1 | TIM_CR2_MMS_0;

    TIM1->BDTR = (TIM1->BDTR & ~TIM_BDTR_DTG) | (TEST_DEADTIME_DTG << TIM_BDTR_DTG_Pos);
    TIM1->BDTR = (TIM1->BDTR & ~TIM_BDTR_BKF) | (TEST_BKIN_FILTER << TIM_BDTR_BKF_Pos);
    // Break on and active low, and after a break only software sets MOE again, in the
    // last write: a write of BKE or BKP takes effect one APB clock later, and a
    // read-modify-write just after it would write the old value back.
    TIM1->BDTR = (TIM1->BDTR & ~(TIM_BDTR_BKP | TIM_BDTR_AOE | TIM_BDTR_MOE)) | TIM_BDTR_BKE;

    TIM1->CCER = 0U;
    TIM1->CNT = 0U;
    // Loads prescaler, repetition counter, compares 1..4 and the preloaded dead time, and
    // restarts the counter at 0.
    TIM1->EGR = TIM_EGR_UG;
    TIM1->SR = 0U;
}

bool Pb12High(void)
{
    return HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_12) == GPIO_PIN_SET;
}
