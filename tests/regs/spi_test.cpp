// SPI1's set-up and full-duplex exchange against the SPI model and the ENC14 behind PA4:
// the frame timing at the configured clock, the angle latched at the chip select, and
// the exchange's time-out and error.
#include <array>

#include "board_fixture.h"
#include "tick_time_out.h"
#include "tim_adc_spi_plant.h"

namespace {

// Exchanges two-byte frames with the simulated sensor and checks the data, the timing and the
// state left after a failure. Set-up needs the 170 MHz clock first, because the SPI clock is
// derived from it, and raises PA4 before making it an output so that the sensor is not selected by
// accident. Most tests go through Exchange, which frames one transfer with the chip select; a
// RecordingPlant supplies the angle and records when it was latched.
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

    // Sends two zero bytes with a 2 ms time-out. PA4 goes high again whatever the status, so a
    // failed exchange does not leave the sensor selected for the next one.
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

    // Zeroed at the start, so the polarity and phase that SetUp does not name stay 0, which is
    // mode 0.
    SPI_HandleTypeDef hspi_ = {};
};

TEST_F(SpiTest, SetUpIsAMode0MasterAtAClockOfPclkOver16WithByteFrames)
{
    // The clock divider is 2 to the power BR + 1, so 3 gives 16 and 170 / 16 = 10.625 MHz. DS
    // holds the frame length less one, here 7 for 8 bits.
    EXPECT_EQ(static_cast<uint32_t>(SPI1->CR1),
              SPI_CR1_MSTR | SPI_CR1_SSI | SPI_CR1_SSM | (3U << SPI_CR1_BR_Pos));
    EXPECT_EQ(static_cast<uint32_t>(SPI1->CR2),
              (7U << SPI_CR2_DS_Pos) | SPI_CR2_FRXTH | SPI_CR2_NSSP);
}

TEST_F(SpiTest, TheStatusFollowsTheTransmitFifosFillAndTheEnable)
{
    constexpr uint32_t kFillBits = SPI_SR_FTLVL_Msk | SPI_SR_TXE | SPI_SR_BSY;
    for (int k = 0; k < 3; ++k) {
        // The access must be a byte wide: a wider write to DR would queue two frames at a time.
        Reg_Write8(SPI1->DR, 0U);  // disabled: the bytes wait
    }
    // Three bytes fill the FIFO beyond half, so TXE is clear; BSY stays clear until the SPI is
    // enabled.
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
    // The select is done by hand, because the angle has to change between the chip select and the
    // transfer.
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_RESET);
    const sim::Ticks selected = sim::Now();
    plant.angle = 0x1234U;  // after the latch: not seen
    const uint8_t tx[2] = {0U, 0U};
    ASSERT_EQ(HAL_SPI_TransmitReceive(&hspi_, tx, rx.data(), 2U, 2U), HAL_OK);
    const sim::Ticks done = sim::Now();
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
    ASSERT_EQ(plant.encoder_times.size(), 1U);
    EXPECT_EQ(plant.encoder_times[0], selected);
    // The 14-bit angle travels left-aligned: 0x2ABC << 2 = 0xAAF0, so the bytes are 0xAA and 0xF0.
    EXPECT_EQ(rx[0], (0x2ABCU << 2U) >> 8U);
    EXPECT_EQ(rx[1], (0x2ABCU << 2U) & 0xFFU);
    // Sixteen clocks at 10.625 MHz, back to back, plus the driver's few accesses.
    const double us = static_cast<double>(done - selected) * 1e6 / sim::kTicksPerSecond;
    // 16 / 10.625 MHz = 1.506 us is the least time the bits can take.
    EXPECT_GT(us, 16.0 / 10.625);
    EXPECT_LT(us, 2.5);
}

TEST_F(SpiTest, EachTransferTakesTheFormatAndClockSetBeforeIt)
{
    // Reconfigured between transfers (SPE cleared first), a frame takes the baud rate and
    // size set for it, and RXNE follows the threshold FRXTH sets for that size.
    struct Format {
        uint32_t br;  // PCLK / 2^(BR + 1)
        uint32_t ds;  // DS: the frame has DS + 1 bits
        bool frxth;
        uint32_t sr_after_one_frame;  // RXNE and FRLVL
    };
    const Format formats[] = {
        {3U, 7U, true, SPI_SR_RXNE | (1U << SPI_SR_FRLVL_Pos)},
        {2U, 7U, true, SPI_SR_RXNE | (1U << SPI_SR_FRLVL_Pos)},  // 21.25 MHz: the pins' most
        {2U, 7U, false, 1U << SPI_SR_FRLVL_Pos},                 // RXNE waits for two bytes
        {4U, 15U, false, SPI_SR_RXNE | (2U << SPI_SR_FRLVL_Pos)},
        {7U, 7U, true, SPI_SR_RXNE | (1U << SPI_SR_FRLVL_Pos)},
    };
    constexpr uint32_t kMaster = SPI_CR1_MSTR | SPI_CR1_SSI | SPI_CR1_SSM;
    for (const Format& format : formats) {
        SCOPED_TRACE(::testing::Message() << "BR " << format.br << ", DS " << format.ds);
        SPI1->CR1 = kMaster;
        SPI1->CR2 = (format.ds << SPI_CR2_DS_Pos) | (format.frxth ? SPI_CR2_FRXTH : 0U);
        SPI1->CR1 = kMaster | (format.br << SPI_CR1_BR_Pos) | SPI_CR1_SPE;
        const sim::Ticks start = sim::Now();
        if (format.ds > 7U) {
            SPI1->DR = 0U;  // one 16-bit frame
        } else {
            Reg_Write8(SPI1->DR, 0U);
        }
        while ((SPI1->SR & SPI_SR_BSY) != 0U) {
        }
        const double cycles = static_cast<double>(sim::Now() - start) /
                              static_cast<double>(sim::TicksPerCycle(170'000'000U));
        EXPECT_NEAR(cycles, (format.ds + 1U) * (2U << format.br), 8.0) << "one frame's time";
        EXPECT_EQ(SPI1->SR & (SPI_SR_RXNE | SPI_SR_FRLVL_Msk), format.sr_after_one_frame);
        SPI1->CR1 = kMaster;  // disabling empties the FIFOs
    }
}

TEST_F(SpiTest, APinTakenFromSpi1BetweenTransfersLeavesTheMasterReadingZero)
{
    RecordingPlant plant;
    std::array<uint8_t, 2> rx = {};
    ASSERT_EQ(Exchange(&rx, false), HAL_OK);
    EXPECT_EQ(rx[0], 0xFFU) << "the deselected sensor's line, high";
    GPIO_InitTypeDef miso = {};
    miso.Pin = GPIO_PIN_6;
    miso.Mode = GPIO_MODE_INPUT;
    HAL_GPIO_Init(GPIOA, &miso);
    ASSERT_EQ(Exchange(&rx, false), HAL_OK);
    EXPECT_EQ(rx[0], 0U);
    miso.Mode = GPIO_MODE_AF_PP;
    miso.Alternate = GPIO_AF5_SPI1;
    HAL_GPIO_Init(GPIOA, &miso);
    ASSERT_EQ(Exchange(&rx, false), HAL_OK);
    EXPECT_EQ(rx[0], 0xFFU);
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
    // An overrun flag left standing would end the next exchange as well.
    EXPECT_EQ(SPI1->SR & SPI_SR_OVR, 0U);
    TestFaults().spi_error = false;
    EXPECT_EQ(Exchange(&rx), HAL_OK);
}

}  // namespace
