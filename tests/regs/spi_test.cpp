// SPI1's set-up and full-duplex exchange against the SPI model and the ENC14 behind PA4:
// the frame timing at the configured clock, the angle latched at the chip select, and
// the exchange's time-out and error.
#include <array>

#include "board_fixture.h"
#include "tick_time_out.h"
#include "tim_adc_spi_plant.h"

namespace {

class SpiTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        hspi_.Instance = SPI1;
        hspi_.Init.Mode = SPI_MODE_MASTER;
        hspi_.Init.Direction = SPI_DIRECTION_2LINES;
        hspi_.Init.DataSize = SPI_DATASIZE_8BIT;
        hspi_.Init.NSS = SPI_NSS_SOFT;
        hspi_.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_16;
        hspi_.Init.NSSPMode = SPI_NSS_PULSE_ENABLE;
        ASSERT_EQ(HAL_SPI_Init(&hspi_), HAL_OK);
        HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
        GPIO_InitTypeDef cs = {};
        cs.Pin = GPIO_PIN_4;
        cs.Mode = GPIO_MODE_OUTPUT_PP;
        HAL_GPIO_Init(GPIOA, &cs);
    }

    HAL_StatusTypeDef Exchange(std::array<uint8_t, 2>* rx, bool select = true)
    {
        const uint8_t tx[2] = {0U, 0U};
        if (select) {
            HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_RESET);
        }
        const HAL_StatusTypeDef status = HAL_SPI_TransmitReceive(&hspi_, tx, rx->data(), 2U, 2U);
        HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
        return status;
    }

    SPI_HandleTypeDef hspi_ = {};
};

TEST_F(SpiTest, SetUpIsAMode0MasterAtAClockOfPclkOver16WithByteFrames)
{
    EXPECT_EQ(static_cast<uint32_t>(SPI1->CR1),
              SPI_CR1_MSTR | SPI_CR1_SSI | SPI_CR1_SSM | (3U << SPI_CR1_BR_Pos));
    EXPECT_EQ(static_cast<uint32_t>(SPI1->CR2),
              (7U << SPI_CR2_DS_Pos) | SPI_CR2_FRXTH | SPI_CR2_NSSP);
}

TEST_F(SpiTest, TheStatusFollowsTheTransmitFifosFillAndTheEnable)
{
    constexpr uint32_t kFillBits = SPI_SR_FTLVL_Msk | SPI_SR_TXE | SPI_SR_BSY;
    for (int k = 0; k < 3; ++k) {
        Reg_Write8(SPI1->DR, 0U);  // disabled: the bytes wait
    }
    EXPECT_EQ(SPI1->SR & kFillBits, 3U << SPI_SR_FTLVL_Pos);
    SPI1->CR1 = SPI_CR1_SPE;  // a slave: its bytes wait for a clock that never comes
    EXPECT_EQ(SPI1->SR & kFillBits, (3U << SPI_SR_FTLVL_Pos) | SPI_SR_BSY);
    SPI1->CR1 = 0U;  // disabling drops them
    EXPECT_EQ(SPI1->SR & kFillBits, SPI_SR_TXE);
}

TEST_F(SpiTest, TheSelectedSensorSendsTheAngleItLatchedAtItsChipSelect)
{
    RecordingPlant plant;
    plant.angle = 0x2ABCU;
    std::array<uint8_t, 2> rx = {};
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_RESET);
    const sim::Ticks selected = sim::Now();
    plant.angle = 0x1234U;  // after the latch: not seen
    const uint8_t tx[2] = {0U, 0U};
    ASSERT_EQ(HAL_SPI_TransmitReceive(&hspi_, tx, rx.data(), 2U, 2U), HAL_OK);
    const sim::Ticks done = sim::Now();
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
    ASSERT_EQ(plant.encoder_times.size(), 1U);
    EXPECT_EQ(plant.encoder_times[0], selected);
    EXPECT_EQ(rx[0], (0x2ABCU << 2U) >> 8U);
    EXPECT_EQ(rx[1], (0x2ABCU << 2U) & 0xFFU);
    // Sixteen clocks at 10.625 MHz, back to back, plus the driver's few accesses.
    const double us = static_cast<double>(done - selected) * 1e6 / sim::kTicksPerSecond;
    EXPECT_GT(us, 16.0 / 10.625);
    EXPECT_LT(us, 2.5);
}

TEST_F(SpiTest, ADeselectedSensorLeavesTheBusHigh)
{
    RecordingPlant plant;
    std::array<uint8_t, 2> rx = {};
    ASSERT_EQ(Exchange(&rx, false), HAL_OK);
    EXPECT_EQ(rx[0], 0xFFU);
    EXPECT_EQ(rx[1], 0xFFU);
    EXPECT_TRUE(plant.encoder_times.empty());
}

TEST_F(SpiTest, AnExchangeThatNeverEndsTimesOutAndLeavesNothingBehind)
{
    RecordingPlant plant;
    plant.angle = 100U;
    TestFaults().spi_timeout = true;
    std::array<uint8_t, 2> rx = {};
    ExpectTimeOutEndsAtItsTick(2U, [this, &rx] { return Exchange(&rx); });
    EXPECT_EQ(SPI1->CR1 & SPI_CR1_SPE, 0U);

    TestFaults().spi_timeout = false;
    ASSERT_EQ(Exchange(&rx), HAL_OK);
    EXPECT_EQ(rx[0], 0x01U);  // 100 << 2 = 0x0190: no stale byte before it
    EXPECT_EQ(rx[1], 0x90U);
}

TEST_F(SpiTest, AnOverrunEndsTheExchangeWithAnErrorAndIsCleared)
{
    RecordingPlant plant;
    TestFaults().spi_error = true;
    std::array<uint8_t, 2> rx = {};
    EXPECT_EQ(Exchange(&rx), HAL_ERROR);
    EXPECT_EQ(SPI1->SR & SPI_SR_OVR, 0U);
    TestFaults().spi_error = false;
    EXPECT_EQ(Exchange(&rx), HAL_OK);
}

}  // namespace
