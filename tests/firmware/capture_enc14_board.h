// The firmware's board as start-up leaves it (clock, pins, ADC calibrated and on TIM1's
// trigger, SPI, timer prepared, all off), with a plant whose readings the test scripts,
// for the tests of the power stage, the sample capture and the angle sensor.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "board/bring_up.h"
#include "board/clock.h"
#include "board/gpio.h"
#include "board/interrupts.h"
#include "board/usart.h"
#include "fresh_board.h"
#include "oryx.h"
#include "power/power_stage.h"
#include "power/sync_sampling.h"
#include "sim/board.h"
#include "sim/plant.h"
#include "vector/enc14.h"

// Readings by sample (one injected sequence: U, V, W) and by angle reading, counted
// from 0 since the test began; the moments they were taken are kept.
class ScriptedPlant : public sim::Plant {
public:
    uint16_t AdcReading(unsigned channel, sim::Ticks at) override
    {
        const unsigned phase = channel == 1U ? 0U : (channel == 2U ? 1U : 2U);
        if (phase == 0U) {
            sample_times.push_back(at);
            if (on_sample) {
                on_sample(static_cast<uint32_t>(sample_times.size() - 1U));
            }
        }
        const auto sample =
            static_cast<uint32_t>(sample_times.empty() ? 0U : sample_times.size() - 1U);
        return adc ? adc(phase, sample) : static_cast<uint16_t>(2048U);
    }
    uint16_t EncoderRaw(sim::Ticks at) override
    {
        encoder_times.push_back(at);
        const auto reading = static_cast<uint32_t>(encoder_times.size() - 1U);
        return encoder ? encoder(reading) : static_cast<uint16_t>(8000U);
    }
    void OnPwm(const sim::PwmState& state) override
    {
        pwm.push_back(state);
        if (on_pwm) {
            on_pwm(state);
        }
    }

    std::function<uint16_t(unsigned phase, uint32_t sample)> adc;
    std::function<void(uint32_t sample)> on_sample;
    std::function<uint16_t(uint32_t reading)> encoder;
    std::function<void(const sim::PwmState& state)> on_pwm;
    std::vector<sim::Ticks> sample_times;
    std::vector<sim::Ticks> encoder_times;
    std::vector<sim::PwmState> pwm;
};

class FirmwareBoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFreshBoard(&SysTick_Handler);
        ASSERT_EQ(Board_BringUp(), BRINGUP_OK);
        ASSERT_EQ(ClockReadyForPoweredTest(), 1U);
        current_offset = CurrentRaw_t{0U, 0U, 0U};
        current_offset_valid = 0U;
        sim::SetPlant(&plant_);
    }

    void TearDown() override
    {
        sim::SetPlant(nullptr);
        TestFaults() = sim::BoardFaults{};
        sim::SetInputLevel(1U, 12U, true);
        current_offset = CurrentRaw_t{0U, 0U, 0U};
        current_offset_valid = 0U;
    }

    // Lets virtual time run with reads that change nothing.
    static void RunFor(sim::Ticks ticks)
    {
        const sim::Ticks until = sim::Now() + ticks;
        while (sim::Now() < until) {
            (void)static_cast<uint32_t>(GPIOC->ODR);
        }
    }

    // The six gate pins are plain outputs driven low.
    static void ExpectGatePinsLow()
    {
        for (const unsigned pin : {8U, 9U, 10U}) {
            EXPECT_EQ(sim::Pin(0U, pin).mode, sim::PinMode::kOutput) << "PA" << pin;
            EXPECT_FALSE(sim::Pin(0U, pin).level) << "PA" << pin;
        }
        for (const unsigned pin : {13U, 14U, 15U}) {
            EXPECT_EQ(sim::Pin(1U, pin).mode, sim::PinMode::kOutput) << "PB" << pin;
            EXPECT_FALSE(sim::Pin(1U, pin).level) << "PB" << pin;
        }
    }

    ScriptedPlant plant_;
};

// Virtual time of `ticks` TIM1 counter ticks at 85 MHz, and of `cycles` processor cycles.
constexpr sim::Ticks TimerTicks(uint64_t ticks)
{
    return ticks * sim::TicksPerCycle(85'000'000U);
}
constexpr sim::Ticks Cycles(uint64_t cycles)
{
    return cycles * sim::TicksPerCycle(170'000'000U);
}
