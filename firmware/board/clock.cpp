#include "board/clock.h"

#include <cstring>

#include "platform/hal.h"

uint32_t clock_test_status = 0U;

void SystemClock_Config(void)
{
    RCC_OscInitTypeDef osc;
    RCC_ClkInitTypeDef clk;
    std::memset(&osc, 0, sizeof(osc));
    std::memset(&clk, 0, sizeof(clk));

    (void)HAL_PWREx_ControlVoltageScaling(PWR_REGULATOR_VOLTAGE_SCALE1_BOOST);

    // 8 MHz / 2 = 4 MHz PLL input, x85 = 340 MHz VCO, /2 = 170 MHz on every output.
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLM = RCC_PLLM_DIV2;
    osc.PLL.PLLN = 85U;
    osc.PLL.PLLP = RCC_PLLP_DIV2;
    osc.PLL.PLLQ = RCC_PLLQ_DIV2;
    osc.PLL.PLLR = RCC_PLLR_DIV2;
    if (HAL_RCC_OscConfig(&osc) != HAL_OK) {
        // The board keeps running from the 16 MHz internal oscillator; powered
        // operation stays locked.
        clock_test_status = 1U;
        return;
    }
    // The crystal is ready: should it stop, the chip falls back to HSI16, breaks TIM1 and
    // takes the NMI, instead of leaving the timer and its break input without a clock.
    HAL_RCC_EnableCSS();

    clk.ClockType =
        RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV1;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    if (HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_4) != HAL_OK) {
        clock_test_status = 2U;
    }
}

uint8_t ClockReadyForPoweredTest(void)
{
    if (clock_test_status != 0U) {
        return 0U;
    }
    // The HAL calculates this from the register settings and the nominal crystal value, so an
    // exact comparison works; it measures nothing.
    return (HAL_RCC_GetSysClockFreq() == CLOCK_SYSCLK_TARGET_HZ) ? 1U : 0U;
}
