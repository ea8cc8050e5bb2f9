// SPI at register level, blocking and polled.
#include "platform/hal.h"

namespace {

// Sets up an SPI from its handle, then exchanges frames by polling the status register, sending
// and receiving in one loop. HAL_SPI_Init must come first, because the exchange relies on CR1 and
// CR2 as it left them. Frames of up to 8 bits take one buffer byte each, longer ones two. The SPI
// stays enabled after a successful exchange, while a time-out disables it and empties the receive
// FIFO.
constexpr uint32_t kSpiDsMin = 0x3U;  // 4-bit frames
constexpr uint32_t kSpiDsMax = 0xFU;  // 16-bit frames
constexpr uint32_t kSpiDsByteMax = 0x7U;
// Frames sent ahead of those received: the RX FIFO holds four bytes, so two frames ahead
// can never overrun it, and the next frame follows the last without a gap.
constexpr uint32_t kSpiFramesAhead = 2U;

uint32_t Spi_DataSizeCode(uint32_t data_size)
{
    return (data_size & SPI_CR2_DS_Msk) >> SPI_CR2_DS_Pos;
}

// The tests of the form (value & ~mask) == 0 reject bits outside a field, which would spill into
// its neighbours when HAL_SPI_Init ORs the values together.
bool Spi_Offered(const SPI_InitTypeDef& init)
{
    const bool mode = init.Mode == SPI_MODE_MASTER || init.Mode == SPI_MODE_SLAVE;
    const bool direction =
        init.Direction == SPI_DIRECTION_2LINES || init.Direction == SPI_DIRECTION_2LINES_RXONLY;
    const uint32_t ds = Spi_DataSizeCode(init.DataSize);
    const bool size = (init.DataSize & ~SPI_CR2_DS_Msk) == 0U && ds >= kSpiDsMin && ds <= kSpiDsMax;
    const bool nss = init.NSS == SPI_NSS_SOFT || init.NSS == SPI_NSS_HARD_INPUT ||
                     (init.NSS == SPI_NSS_HARD_OUTPUT && init.Mode == SPI_MODE_MASTER);
    return mode && direction && size && nss && (init.CLKPolarity & ~SPI_POLARITY_HIGH) == 0U &&
           (init.CLKPhase & ~SPI_PHASE_2EDGE) == 0U &&
           (init.BaudRatePrescaler & ~SPI_CR1_BR_Msk) == 0U &&
           (init.FirstBit & ~SPI_FIRSTBIT_LSB) == 0U && (init.TIMode & ~SPI_TIMODE_ENABLE) == 0U &&
           init.CRCCalculation == SPI_CRCCALCULATION_DISABLE &&
           init.CRCLength == SPI_CRC_LENGTH_DATASIZE &&
           (init.NSSPMode & ~SPI_NSS_PULSE_ENABLE) == 0U;
}

// Unsigned subtraction holds across a wrap of the tick: start 0xFFFFFFFE and now 3 give 5 ms. The
// comparison is strict, so a timeout of 5 expires at 6.
bool Spi_TimedOut(uint32_t start, uint32_t timeout)
{
    if (timeout == HAL_MAX_DELAY) {
        return false;
    }
    return (HAL_GetTick() - start) > timeout;
}

// Leaves the SPI disabled with nothing in its receive FIFO.
void Spi_Abort(SPI_TypeDef* spi)
{
    // Disabling comes first, so that no new frame arrives while the FIFO is drained.
    spi->CR1 &= ~SPI_CR1_SPE;
    while ((spi->SR & SPI_SR_FRLVL_Msk) != 0U) {
        (void)Reg_Read8(spi->DR);
    }
}

}  // namespace

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi)
{
    if (hspi == nullptr || hspi->Instance == nullptr || !Spi_Offered(hspi->Init)) {
        return HAL_ERROR;
    }
    HAL_SPI_MspInit(hspi);
    SPI_TypeDef* spi = hspi->Instance;
    const SPI_InitTypeDef& init = hspi->Init;
    spi->CR1 &= ~SPI_CR1_SPE;
    spi->CR1 = init.Mode | init.Direction | init.CLKPolarity | init.CLKPhase |
               (init.NSS & SPI_CR1_SSM) | init.BaudRatePrescaler | init.FirstBit;
    // The NSS pulse exists only for the first-edge phase outside TI mode.
    const uint32_t pulse = (init.CLKPhase == SPI_PHASE_1EDGE && init.TIMode == SPI_TIMODE_DISABLE)
                               ? init.NSSPMode
                               : 0U;
    // RXNE must rise at one byte for these frames; with the two-byte threshold a single last byte
    // would not be reported.
    const uint32_t byte_frames =
        Spi_DataSizeCode(init.DataSize) <= kSpiDsByteMax ? SPI_CR2_FRXTH : 0U;
    // The NSS value serves two registers: SSM is at its CR1 position, SSOE 16 bits above its CR2
    // position.
    spi->CR2 =
        init.DataSize | ((init.NSS >> 16U) & SPI_CR2_SSOE) | init.TIMode | pulse | byte_frames;
    return HAL_OK;
}

// Size counts frames, not bytes: with 16-bit frames, Size 3 needs 6 bytes in each buffer. Timeout
// covers the whole call, not each frame.
HAL_StatusTypeDef HAL_SPI_TransmitReceive(SPI_HandleTypeDef* hspi, const uint8_t* pTxData,
                                          uint8_t* pRxData, uint16_t Size, uint32_t Timeout)
{
    if (hspi == nullptr || hspi->Instance == nullptr || pTxData == nullptr || pRxData == nullptr ||
        Size == 0U) {
        return HAL_ERROR;
    }
    SPI_TypeDef* spi = hspi->Instance;
    const bool byte_frames = Spi_DataSizeCode(hspi->Init.DataSize) <= kSpiDsByteMax;
    const uint32_t start = HAL_GetTick();
    if ((spi->CR1 & SPI_CR1_SPE) == 0U) {
        spi->CR1 |= SPI_CR1_SPE;
    }
    // Frame counts, as offsets into the caller's buffers.
    size_t sent = 0U;
    size_t received = 0U;
    while (received < Size) {
        const uint32_t sr = spi->SR;
        if ((sr & (SPI_SR_OVR | SPI_SR_MODF)) != 0U) {
            break;
        }
        // Sending has priority until two frames are outstanding. The time-out is looked at only in
        // a pass that can neither send nor receive.
        if (sent < Size && (sent - received) < kSpiFramesAhead && (sr & SPI_SR_TXE) != 0U) {
            if (byte_frames) {
                Reg_Write8(spi->DR, pTxData[sent]);
            } else {
                // The low byte comes first in the buffer: bytes 0x34, 0x12 form the frame 0x1234.
                spi->DR = static_cast<uint32_t>(pTxData[2U * sent]) |
                          (static_cast<uint32_t>(pTxData[2U * sent + 1U]) << 8U);
            }
            ++sent;
        } else if ((sr & SPI_SR_RXNE) != 0U) {
            if (byte_frames) {
                pRxData[received] = Reg_Read8(spi->DR);
            } else {
                const uint32_t frame = spi->DR;
                pRxData[2U * received] = static_cast<uint8_t>(frame);
                pRxData[2U * received + 1U] = static_cast<uint8_t>(frame >> 8U);
            }
            ++received;
        } else if (Spi_TimedOut(start, Timeout)) {
            Spi_Abort(spi);
            return HAL_TIMEOUT;
        }
    }
    // The last frame can be in the buffer while the bus is still busy, so success is reported only
    // after BSY clears.
    while ((spi->SR & SPI_SR_BSY) != 0U) {
        if (Spi_TimedOut(start, Timeout)) {
            Spi_Abort(spi);
            return HAL_TIMEOUT;
        }
    }
    const uint32_t sr = spi->SR;
    if ((sr & SPI_SR_OVR) != 0U) {
        // Cleared by a read of DR, then of SR.
        (void)Reg_Read8(spi->DR);
        (void)static_cast<uint32_t>(spi->SR);
        Spi_Abort(spi);
        return HAL_ERROR;
    }
    if ((sr & SPI_SR_MODF) != 0U) {
        // Cleared by the read of SR above, then a write of CR1.
        spi->CR1 = spi->CR1 & ~SPI_CR1_SPE;
        return HAL_ERROR;
    }
    return HAL_OK;
}
