// The simulated board's wiring: which pin of the chip carries each signal between the
// chip and the rest of the board (the bridge's gate driver, its over-current line, the
// angle sensor). The peripheral models know their own signals only; the board connects
// them through this table.
#pragma once

#include <cstdint>

namespace sim {

// A pin of the chip: port (0 = A, 1 = B, 2 = C, 5 = F), number, and the alternate
// function that routes the signal to it (0 for a plain output of the program).
struct BoardPin {
    unsigned port;
    unsigned pin;
    uint8_t alternate;
};

struct BoardWiring {
    BoardPin gate_high[3];        // the gate driver's high-side inputs U, V, W: TIM1_CH1..3
    BoardPin gate_low[3];         // its low-side inputs: TIM1_CH1N..3N
    BoardPin over_current;        // the over-current line, active low: TIM1_BKIN
    BoardPin sensor_clock;        // the angle sensor's SPI: SPI1_SCK,
    BoardPin sensor_data_out;     // SPI1_MISO (the sensor's data out),
    BoardPin sensor_data_in;      // SPI1_MOSI,
    BoardPin sensor_chip_select;  // and its chip select, a plain output (low selects)
    // The trigger lines between the chip's peripherals: ADC1's injected trigger input
    // (its JEXTSEL code) that TIM1's TRGO reaches.
    uint32_t adc1_injected_tim1_trgo;
};

inline constexpr BoardWiring kBoardWiring = {
    .gate_high = {{0U, 8U, 6U}, {0U, 9U, 6U}, {0U, 10U, 6U}},
    .gate_low = {{1U, 13U, 6U}, {1U, 14U, 6U}, {1U, 15U, 4U}},
    .over_current = {1U, 12U, 6U},
    .sensor_clock = {0U, 5U, 5U},
    .sensor_data_out = {0U, 6U, 5U},
    .sensor_data_in = {0U, 7U, 5U},
    .sensor_chip_select = {0U, 4U, 0U},
    .adc1_injected_tim1_trgo = 0U,
};

}  // namespace sim
