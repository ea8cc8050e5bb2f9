// The drivers' time-outs on the tick end where the chip's do: at the first tick that
// makes the time waited exceed the time-out, within a pass of the wait's loop, however
// long the time-out: SPI1's 2 ms exchange, the console's 100 ms receive and the
// crystal's 100 ms start (the clock switch's 5 s wait is the same loop as the crystal's).
#include <array>
#include <functional>

#include "board_fixture.h"

namespace {

// What a wait's last pass may add after the tick that ends it, on the chip: a few
// reads, well under 1 us at 16 MHz.
constexpr sim::Ticks kOnePass = sim::UsToTicks(1);

struct TimeOutCase {
    const char* what;
    uint32_t timeout_ms;
    std::function<HAL_StatusTypeDef()> wait;  // the board set up, the fault injected
};

// Runs `c.wait` and checks that it gave up at the tick that made the time waited exceed
// the time-out: timeout + 1 ticks after its start, within a pass of that tick.
void ExpectEndsAtTheTick(const TimeOutCase& c)
{
    SCOPED_TRACE(c.what);
    const sim::Ticks start = sim::Now();
    const size_t ticks_before = TickTimes().size();
    const uint32_t tick_before = HAL_GetTick();
    EXPECT_EQ(c.wait(), HAL_TIMEOUT);
    const sim::Ticks end = sim::Now();
    ASSERT_GT(TickTimes().size(), ticks_before);
    EXPECT_EQ(HAL_GetTick() - tick_before, c.timeout_ms + 1U);
    EXPECT_GT(end - start, sim::MsToTicks(c.timeout_ms));
    EXPECT_LE(end - start, sim::MsToTicks(c.timeout_ms + 1U) + kOnePass);
    EXPECT_LE(end - TickTimes().back(), kOnePass) << "past the tick that ended it";
}

class TimeOutTest : public BoardTest {};

TEST_F(TimeOutTest, AnSpiExchangeThatNeverEndsGivesUpAtItsTwoMillisecondTick)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    SPI_HandleTypeDef spi = {};
    spi.Instance = SPI1;
    spi.Init.Mode = SPI_MODE_MASTER;
    spi.Init.Direction = SPI_DIRECTION_2LINES;
    spi.Init.DataSize = SPI_DATASIZE_8BIT;
    spi.Init.NSS = SPI_NSS_SOFT;
    spi.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_16;
    ASSERT_EQ(HAL_SPI_Init(&spi), HAL_OK);
    TestFaults().spi_timeout = true;
    ExpectEndsAtTheTick({"SPI1", 2U, [&spi] {
                             const uint8_t tx[2] = {0U, 0U};
                             uint8_t rx[2] = {0U, 0U};
                             return HAL_SPI_TransmitReceive(&spi, tx, rx, 2U, 2U);
                         }});
}

TEST_F(TimeOutTest, AReceiveWithoutAByteGivesUpAtItsHundredMillisecondTick)
{
    for (const bool pll : {true, false}) {
        if (pll) {
            ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        }
        UART_HandleTypeDef uart = {};
        uart.Instance = USART2;
        uart.Init.BaudRate = 115200U;
        uart.Init.WordLength = UART_WORDLENGTH_8B;
        uart.Init.StopBits = UART_STOPBITS_1;
        uart.Init.Parity = UART_PARITY_NONE;
        uart.Init.Mode = UART_MODE_TX_RX;
        uart.Init.OverSampling = UART_OVERSAMPLING_16;
        ASSERT_EQ(HAL_UART_Init(&uart), HAL_OK);
        ExpectEndsAtTheTick({pll ? "USART2 at 170 MHz" : "USART2 at 16 MHz", 100U, [&uart] {
                                 uint8_t byte = 0U;
                                 return HAL_UART_Receive(&uart, &byte, 1U, 100U);
                             }});
        StartFreshBoard(&CountTick);
        TickTimes().clear();
        ASSERT_EQ(HAL_Init(), HAL_OK);
    }
}

TEST_F(TimeOutTest, ACrystalThatNeverStartsIsGivenUpAtItsHundredMillisecondTick)
{
    TestFaults().hse_fail = true;
    ExpectEndsAtTheTick({"HSE", 100U, [] {
                             RCC_OscInitTypeDef osc = {};
                             osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
                             osc.HSEState = RCC_HSE_ON;
                             return HAL_RCC_OscConfig(&osc);
                         }});
}

}  // namespace
