// A fresh simulated board for each test, with a SysTick handler that advances the tick
// (the firmware's own handler is not linked here) and the platform started as the
// firmware starts it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fresh_board.h"
#include "platform/hal.h"
#include "sim/board.h"

// Virtual times of the ticks the handler has seen.
inline std::vector<sim::Ticks>& TickTimes()
{
    static std::vector<sim::Ticks> times;
    return times;
}

inline void CountTick()
{
    TickTimes().push_back(sim::Now());
    HAL_IncTick();
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshBoard(&CountTick);
        TickTimes().clear();
        ASSERT_EQ(HAL_Init(), HAL_OK);
    }
};

// The firmware's clock set-up: 8 MHz crystal, PLL to 170 MHz on every bus, four wait
// states, range 1 boost. Returns the oscillator step's and the bus step's results.
struct ClockSetup {
    HAL_StatusTypeDef osc;
    HAL_StatusTypeDef clk;
};

inline ClockSetup ConfigureClock170MHz()
{
    (void)HAL_PWREx_ControlVoltageScaling(PWR_REGULATOR_VOLTAGE_SCALE1_BOOST);
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLM = RCC_PLLM_DIV2;
    osc.PLL.PLLN = 85U;
    osc.PLL.PLLP = RCC_PLLP_DIV2;
    osc.PLL.PLLQ = RCC_PLLQ_DIV2;
    osc.PLL.PLLR = RCC_PLLR_DIV2;
    ClockSetup result{HAL_RCC_OscConfig(&osc), HAL_ERROR};
    if (result.osc != HAL_OK) {
        return result;
    }
    RCC_ClkInitTypeDef clk = {};
    clk.ClockType =
        RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV1;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    result.clk = HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_4);
    return result;
}

// ADC1 as the firmware sets it up: clocked at PCLK / 4 (42.5 MHz at 170 MHz), scanning,
// independent of ADC2.
inline HAL_StatusTypeDef InitAdc1(ADC_HandleTypeDef* hadc)
{
    hadc->Instance = ADC1;
    hadc->Init.ClockPrescaler = ADC_CLOCK_SYNC_PCLK_DIV4;
    hadc->Init.ScanConvMode = ADC_SCAN_ENABLE;
    hadc->Init.EOCSelection = ADC_EOC_SINGLE_CONV;
    hadc->Init.NbrOfConversion = 1U;
    const HAL_StatusTypeDef status = HAL_ADC_Init(hadc);
    if (status != HAL_OK) {
        return status;
    }
    ADC_MultiModeTypeDef multimode = {};
    return HAL_ADCEx_MultiModeConfigChannel(hadc, &multimode);
}

// PA8 to TIM1's CH1, the U phase's high-side gate.
inline void Pa8ToTim1Ch1()
{
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef pin = {};
    pin.Pin = GPIO_PIN_8;
    pin.Mode = GPIO_MODE_AF_PP;
    pin.Alternate = GPIO_AF6_TIM1;
    HAL_GPIO_Init(GPIOA, &pin);
}
