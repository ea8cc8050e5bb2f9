/*
 * Configures SPI1, reads the 14-bit angle over it with a software-driven chip select, and checks
 * that readings are steady and on time. HAL_SPI_Init calls HAL_SPI_MspInit for the clocks and
 * pins, so MX_SPI1_Init must run before the first reading. The bus-off test repeats
 * Vector_ENC14Read on a cycle-counter schedule and judges the spread around its first good
 * reading.
 */
#include "vector/enc14.h"

#include <cstdio>

#include "power/power_stage.h"
#include "vector/angle.h"

SPI_HandleTypeDef hspi1;

namespace {

constexpr uint16_t kEnc14FrameBytes = 2U;
constexpr uint16_t kEnc14AngleMask = 0x3FFFU;
// Set-up time of the sensor after its chip select falls: a few tens of ns at 170 MHz.
constexpr unsigned kEnc14SelectNops = 4U;

}  // namespace

void MX_SPI1_Init(void)
{
    hspi1.Instance = SPI1;
    hspi1.Init.Mode = SPI_MODE_MASTER;
    hspi1.Init.Direction = SPI_DIRECTION_2LINES;
    hspi1.Init.DataSize = SPI_DATASIZE_8BIT;
    hspi1.Init.CLKPolarity = SPI_POLARITY_LOW;
    hspi1.Init.CLKPhase = SPI_PHASE_1EDGE;
    hspi1.Init.NSS = SPI_NSS_SOFT;
    // 170 MHz divided by 16 gives the 10.625 MHz bit clock.
    hspi1.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_16;
    hspi1.Init.FirstBit = SPI_FIRSTBIT_MSB;
    hspi1.Init.TIMode = SPI_TIMODE_DISABLE;
    hspi1.Init.CRCCalculation = SPI_CRCCALCULATION_DISABLE;
    hspi1.Init.CRCPolynomial = 7U;
    hspi1.Init.CRCLength = SPI_CRC_LENGTH_DATASIZE;
    hspi1.Init.NSSPMode = SPI_NSS_PULSE_ENABLE;
    if (HAL_SPI_Init(&hspi1) != HAL_OK) {
        Error_Handler();
    }
}

void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi)
{
    // HAL calls this one hook for every SPI instance, so others must pass through untouched.
    if (hspi->Instance != SPI1) {
        return;
    }
    __HAL_RCC_SPI1_CLK_ENABLE();
    __HAL_RCC_GPIOA_CLK_ENABLE();
    GPIO_InitTypeDef pins = {};
    pins.Pin = GPIO_PIN_5 | GPIO_PIN_6 | GPIO_PIN_7;
    pins.Mode = GPIO_MODE_AF_PP;
    pins.Pull = GPIO_NOPULL;
    // The 10.625 MHz clock needs the medium speed (rated 5-25 MHz); low is rated to 5 MHz.
    pins.Speed = GPIO_SPEED_FREQ_MEDIUM;
    pins.Alternate = GPIO_AF5_SPI1;
    HAL_GPIO_Init(GPIOA, &pins);
}

// Blocks until the exchange ends or times out. As an example, the bytes 0x80 and 0x04 form 0x8004,
// which shifted right by two gives the angle 8193.
HAL_StatusTypeDef Vector_ENC14Read(uint16_t* raw)
{
    const uint8_t tx[kEnc14FrameBytes] = {0U, 0U};
    uint8_t rx[kEnc14FrameBytes] = {0U, 0U};
    if (raw == nullptr) {
        return HAL_ERROR;
    }
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_RESET);
    for (unsigned k = 0U; k < kEnc14SelectNops; ++k) {
        __NOP();
    }
    const HAL_StatusTypeDef status =
        HAL_SPI_TransmitReceive(&hspi1, tx, rx, kEnc14FrameBytes, VECTOR_ENC14_TIMEOUT_MS);
    // Released before the status is checked, so a failed exchange cannot leave the sensor
    // selected.
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
    if (status != HAL_OK) {
        return status;
    }
    // The upper 14 bits of the big-endian word; the two lowest are not the angle's.
    *raw = static_cast<uint16_t>(((static_cast<uint32_t>(rx[0]) << 8U) | rx[1]) >> 2U);
    *raw &= kEnc14AngleMask;
    return HAL_OK;
}

HAL_StatusTypeDef Vector_ENC14BusOffTest(void)
{
    uint32_t samples = 0U;
    uint32_t errors = 0U;
    uint32_t overruns = 0U;
    uint16_t first = 0U;
    uint16_t last = 0U;
    int32_t min_delta = 0;
    int32_t max_delta = 0;

    // At 170 MHz this is 34000 cycles, or 200 us per reading.
    const uint32_t period = SystemCoreClock / VECTOR_ENCODER_TEST_RATE_HZ;
    // The cycle counter must already be running: the wait in the loop ends only when it advances.
    uint32_t deadline = DWT->CYCCNT;
    PowerStage_AllOff();
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);

    for (uint32_t index = 0U; index < VECTOR_ENCODER_TEST_SAMPLES; ++index) {
        uint16_t raw = 0U;
        deadline += period;
        if (Vector_ENC14Read(&raw) != HAL_OK) {
            errors += 1U;
        } else if (samples == 0U) {
            // The first good reading is the reference, and its own distance is 0, which is what
            // both extremes start from.
            first = raw;
            last = raw;
            samples = 1U;
        } else {
            // Distance from the first good reading, across the wrap.
            const int32_t delta = Vector_WrappedDelta(raw, first);
            last = raw;
            if (delta < min_delta) {
                min_delta = delta;
            }
            if (delta > max_delta) {
                max_delta = delta;
            }
            samples += 1U;
        }
        // Signed differences keep the schedule right across the counter's wrap.
        if (static_cast<int32_t>(deadline - DWT->CYCCNT) <= 0) {
            overruns += 1U;
            // Restarting the schedule from now keeps one late reading from making the following
            // ones count as late too.
            deadline = DWT->CYCCNT;
        } else {
            while (static_cast<int32_t>(deadline - DWT->CYCCNT) > 0) {
            }
        }
    }
    PowerStage_AllOff();

    // The total spread, never negative because the minimum stays at or below 0 and the maximum at
    // or above it. Readings at +40 and -30 from the first give 70, which exceeds the limit of 64.
    const auto span = static_cast<uint32_t>(max_delta - min_delta);
    const bool pass = samples == VECTOR_ENCODER_TEST_SAMPLES && errors == 0U && overruns == 0U &&
                      span <= VECTOR_ENCODER_SPAN_LIMIT;
    printf(
        "ENC14 5KHZ BUS-OFF: samples=%lu errors=%lu overruns=%lu first=%u last=%u span=%lu "
        "result=%s\r\n",
        static_cast<unsigned long>(samples), static_cast<unsigned long>(errors),
        static_cast<unsigned long>(overruns), static_cast<unsigned>(first),
        static_cast<unsigned>(last), static_cast<unsigned long>(span), pass ? "PASS" : "FAIL");
    return pass ? HAL_OK : HAL_ERROR;
}
