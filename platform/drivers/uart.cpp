// The UART at register level, blocking and polled.
#include "platform/hal.h"

namespace {

// Programs the UART registers from the handle's settings and moves data by polling the status
// register, with no interrupts or DMA. HAL_UART_Init must succeed first: it checks the settings,
// lets HAL_UART_MspInit prepare the hardware, derives the baud divisor from the running clock and
// waits for the enable to be acknowledged. Transmit and receive then read the word format from the
// same handle, so Init must still match the registers. The handle stores no transfer state or
// lock. The FIFO functions switch the UART off briefly and back to its former state.
constexpr uint32_t kPrescalerDivisor[12] = {1U,  2U,  4U,  6U,  8U,   10U,
                                            12U, 16U, 32U, 64U, 128U, 256U};
constexpr uint32_t kBrrMin = 16U;
constexpr uint32_t kBrrMax = 0xFFFFU;
// Overrun is left out because it doesn't spoil the item in RDR; HAL_UART_Receive tests it
// separately, after taking the data.
constexpr uint32_t kReceiveErrors = USART_ISR_PE | USART_ISR_FE | USART_ISR_NE;
constexpr uint32_t kReceiveErrorClears = USART_ICR_PECF | USART_ICR_FECF | USART_ICR_NECF;

// [Hz] the kernel clock RCC gives the UART now, 0 when none runs.
uint32_t Uart_KernelClockHz(const USART_TypeDef* usart)
{
    // Only USART2 has a clock lookup here; another instance yields 0, which ends as HAL_ERROR in
    // HAL_UART_Init.
    if (usart != USART2) {
        return 0U;
    }
    switch (RCC->CCIPR & RCC_CCIPR_USART2SEL_Msk) {
        case RCC_USART2CLKSOURCE_PCLK1:
            return HAL_RCC_GetPCLK1Freq();
        case RCC_USART2CLKSOURCE_SYSCLK:
            return HAL_RCC_GetSysClockFreq();
        case RCC_USART2CLKSOURCE_HSI:
            return ((RCC->CR & RCC_CR_HSIRDY) != 0U) ? HSI_VALUE : 0U;
        default:
            return 0U;  // LSE, not fitted
    }
}

// BRR for the baud rate, rounded to the nearest divisor; 0 when out of range.
uint32_t Uart_Divisor(uint32_t kernel_hz, const UART_InitTypeDef& init)
{
    // The table index and the division by BaudRate rely on Uart_SettingsValid having run first. A
    // clock of 0 gives a divisor of 0, which the range check turns away.
    const uint32_t clock = kernel_hz / kPrescalerDivisor[init.ClockPrescaler];
    const bool over8 = init.OverSampling == UART_OVERSAMPLING_8;
    const uint64_t ticks = over8 ? 2ULL * clock : clock;
    // Adding half the baud rate rounds to nearest, in 64 bits so the sum can't wrap. 16 MHz at
    // 115200 baud gives 16057600 / 115200 = 139.
    const uint64_t usartdiv = (ticks + init.BaudRate / 2U) / init.BaudRate;
    if (usartdiv < kBrrMin || usartdiv > kBrrMax) {
        return 0U;
    }
    // Example with 8 samples: 16 MHz at 115200 baud gives 278 = 0x116; the low digit 6 is halved
    // to 3, so BRR becomes 0x113.
    const auto div = static_cast<uint32_t>(usartdiv);
    // With 8 samples per bit BRR[2:0] holds USARTDIV[3:0] / 2 and BRR[3] stays clear.
    return over8 ? ((div & 0xFFF0U) | ((div & 0xFU) >> 1U)) : div;
}

bool Uart_SettingsValid(const UART_HandleTypeDef& huart)
{
    const UART_InitTypeDef& init = huart.Init;
    const bool word = init.WordLength == UART_WORDLENGTH_7B ||
                      init.WordLength == UART_WORDLENGTH_8B ||
                      init.WordLength == UART_WORDLENGTH_9B;
    const bool stop = (init.StopBits & ~USART_CR2_STOP_Msk) == 0U;
    const bool parity = init.Parity == UART_PARITY_NONE || init.Parity == UART_PARITY_EVEN ||
                        init.Parity == UART_PARITY_ODD;
    // At least one direction must be on, and no bit outside the two may reach CR1, where Mode is
    // ORed in unshifted.
    const bool mode = init.Mode != 0U && (init.Mode & ~UART_MODE_TX_RX) == 0U;
    const bool flow = (init.HwFlowCtl & ~UART_HWCONTROL_RTS_CTS) == 0U;
    const bool sampling =
        (init.OverSampling == UART_OVERSAMPLING_16 || init.OverSampling == UART_OVERSAMPLING_8) &&
        (init.OneBitSampling & ~USART_CR3_ONEBIT) == 0U;
    return word && stop && parity && mode && flow && sampling && init.BaudRate != 0U &&
           init.ClockPrescaler <= UART_PRESCALER_DIV256 &&
           huart.AdvancedInit.AdvFeatureInit == UART_ADVFEATURE_NO_INIT;
}

// Data items of 9 bits without parity travel in two bytes of the buffer.
bool Uart_NineBitItems(const UART_InitTypeDef& init)
{
    return init.WordLength == UART_WORDLENGTH_9B && init.Parity == UART_PARITY_NONE;
}

uint32_t Uart_DataMask(const UART_InitTypeDef& init)
{
    uint32_t mask = 0xFFU;
    if (init.WordLength == UART_WORDLENGTH_9B) {
        mask = 0x1FFU;
    } else if (init.WordLength == UART_WORDLENGTH_7B) {
        mask = 0x7FU;
    }
    // The word length counts the parity bit, which sits on top of the data: 9 bits with parity
    // leave 0xFF, 8 bits with parity 0x7F.
    return (init.Parity == UART_PARITY_NONE) ? mask : (mask >> 1U);
}

bool Uart_TimedOut(uint32_t start, uint32_t timeout)
{
    if (timeout == HAL_MAX_DELAY) {
        return false;
    }
    // Unsigned subtraction stays right when the tick wraps: start 0xFFFFFFFE and now 3 give 5. The
    // strict comparison allows for a first tick that is already partly over.
    return timeout == 0U || (HAL_GetTick() - start) > timeout;
}

HAL_StatusTypeDef Uart_WaitForFlag(const USART_TypeDef* usart, uint32_t flag, uint32_t start,
                                   uint32_t timeout)
{
    // The flag is read before the time, so a timeout of 0 still succeeds when the flag is already
    // set.
    while ((usart->ISR & flag) == 0U) {
        if (Uart_TimedOut(start, timeout)) {
            return HAL_TIMEOUT;
        }
    }
    return HAL_OK;
}

// Changes CR3 bits while the UART is off (they take effect only then), then restores its
// enable.
HAL_StatusTypeDef Uart_ChangeCr3WhileDisabled(UART_HandleTypeDef* huart, uint32_t clear,
                                              uint32_t set)
{
    if (huart == nullptr || huart->Instance == nullptr) {
        return HAL_ERROR;
    }
    USART_TypeDef* usart = huart->Instance;
    const uint32_t cr1 = usart->CR1;
    usart->CR1 = cr1 & ~USART_CR1_UE;
    usart->CR3 = (usart->CR3 & ~clear) | set;
    // Writing back the saved value enables the UART only if it was enabled before.
    usart->CR1 = cr1;
    return HAL_OK;
}

}  // namespace

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart)
{
    if (huart == nullptr || huart->Instance == nullptr || !Uart_SettingsValid(*huart)) {
        return HAL_ERROR;
    }
    // Must come before the divisor is computed, since the clock selection read there may be set up
    // by this call.
    HAL_UART_MspInit(huart);

    USART_TypeDef* usart = huart->Instance;
    const UART_InitTypeDef& init = huart->Init;
    const uint32_t brr = Uart_Divisor(Uart_KernelClockHz(usart), init);
    if (brr == 0U) {
        return HAL_ERROR;
    }
    // The frame format may change only while the UART is off.
    usart->CR1 &= ~USART_CR1_UE;
    // Keeps the FIFO enable but clears the remaining CR1 bits, interrupt enables included. UE
    // stays 0 until the other registers are written.
    usart->CR1 = (usart->CR1 & USART_CR1_FIFOEN) | init.WordLength | init.Parity | init.Mode |
                 init.OverSampling;
    usart->CR2 = init.StopBits;
    // FIFO thresholds set earlier survive a new initialisation.
    usart->CR3 = (usart->CR3 & (USART_CR3_TXFTCFG_Msk | USART_CR3_RXFTCFG_Msk)) | init.HwFlowCtl |
                 init.OneBitSampling;
    usart->PRESC = init.ClockPrescaler;
    usart->BRR = brr;
    usart->CR1 |= USART_CR1_UE;

    // Both acknowledge waits share this start, so together they have one time allowance.
    const uint32_t start = HAL_GetTick();
    if ((init.Mode & UART_MODE_TX) != 0U &&
        Uart_WaitForFlag(usart, USART_ISR_TEACK, start, UART_ENABLE_ACK_TIMEOUT_MS) != HAL_OK) {
        return HAL_TIMEOUT;
    }
    if ((init.Mode & UART_MODE_RX) != 0U &&
        Uart_WaitForFlag(usart, USART_ISR_REACK, start, UART_ENABLE_ACK_TIMEOUT_MS) != HAL_OK) {
        return HAL_TIMEOUT;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef* huart, const uint8_t* pData, uint16_t Size,
                                    uint32_t Timeout)
{
    if (huart == nullptr || huart->Instance == nullptr || pData == nullptr || Size == 0U) {
        return HAL_ERROR;
    }
    USART_TypeDef* usart = huart->Instance;
    const bool nine_bit = Uart_NineBitItems(huart->Init);
    const uint32_t mask = Uart_DataMask(huart->Init);
    // Timeout covers the whole transfer, not each item, so it must grow with Size and the baud
    // rate.
    const uint32_t start = HAL_GetTick();
    for (size_t item = 0U; item < Size; ++item) {
        if (Uart_WaitForFlag(usart, USART_ISR_TXE_TXFNF, start, Timeout) != HAL_OK) {
            return HAL_TIMEOUT;
        }
        // Size counts items, so 9-bit data needs 2 * Size bytes, low byte first: 0x34, 0x01 sends
        // 0x134.
        const uint32_t data =
            nine_bit ? (pData[2U * item] | (static_cast<uint32_t>(pData[2U * item + 1U]) << 8U))
                     : pData[item];
        usart->TDR = data & mask;
    }
    // An empty transmit register isn't the end: TC waits until the last frame has left the shift
    // register, so the caller may then turn a line driver round.
    return Uart_WaitForFlag(usart, USART_ISR_TC, start, Timeout);
}

HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef* huart, uint8_t* pData, uint16_t Size,
                                   uint32_t Timeout)
{
    if (huart == nullptr || huart->Instance == nullptr || pData == nullptr || Size == 0U) {
        return HAL_ERROR;
    }
    USART_TypeDef* usart = huart->Instance;
    const bool nine_bit = Uart_NineBitItems(huart->Init);
    const uint32_t mask = Uart_DataMask(huart->Init);
    const uint32_t start = HAL_GetTick();
    for (size_t item = 0U; item < Size; ++item) {
        for (;;) {
            // One snapshot serves all the tests below, so errors and data are judged from the same
            // moment.
            const uint32_t isr = usart->ISR;
            if ((isr & kReceiveErrors) != 0U) {
                // The byte in RDR is the faulty one.
                if ((isr & USART_ISR_RXNE_RXFNE) != 0U) {
                    (void)static_cast<uint32_t>(usart->RDR);
                }
                // Clearing the flags lets the next call start afresh. Items stored before the
                // error stay in pData, but their number isn't reported.
                usart->ICR = kReceiveErrorClears | USART_ICR_ORECF;
                return HAL_ERROR;
            }
            if ((isr & USART_ISR_RXNE_RXFNE) != 0U) {
                // Reading RDR removes the item, and the mask drops the parity bit that arrives
                // with it.
                const uint32_t data = usart->RDR & mask;
                if (nine_bit) {
                    pData[2U * item] = static_cast<uint8_t>(data);
                    pData[2U * item + 1U] = static_cast<uint8_t>(data >> 8U);
                } else {
                    pData[item] = static_cast<uint8_t>(data);
                }
                break;
            }
            // The bytes already held were taken first; the overrun lost the next one.
            if ((isr & USART_ISR_ORE) != 0U) {
                usart->ICR = USART_ICR_ORECF;
                return HAL_ERROR;
            }
            // Reached only when nothing is waiting, so a Timeout of 0 still collects items already
            // received.
            if (Uart_TimedOut(start, Timeout)) {
                return HAL_TIMEOUT;
            }
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_UARTEx_SetTxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold)
{
    // Threshold must be the field code already shifted into place; a stray bit would otherwise be
    // ORed into another CR3 setting. The helper checks the handle.
    if ((Threshold & ~USART_CR3_TXFTCFG_Msk) != 0U) {
        return HAL_ERROR;
    }
    return Uart_ChangeCr3WhileDisabled(huart, USART_CR3_TXFTCFG_Msk, Threshold);
}

HAL_StatusTypeDef HAL_UARTEx_SetRxFifoThreshold(UART_HandleTypeDef* huart, uint32_t Threshold)
{
    if ((Threshold & ~USART_CR3_RXFTCFG_Msk) != 0U) {
        return HAL_ERROR;
    }
    return Uart_ChangeCr3WhileDisabled(huart, USART_CR3_RXFTCFG_Msk, Threshold);
}

HAL_StatusTypeDef HAL_UARTEx_DisableFifoMode(UART_HandleTypeDef* huart)
{
    if (huart == nullptr || huart->Instance == nullptr) {
        return HAL_ERROR;
    }
    // FIFOEN may change only while the UART is off.
    USART_TypeDef* usart = huart->Instance;
    const uint32_t cr1 = usart->CR1;
    usart->CR1 = cr1 & ~USART_CR1_UE;
    // UE goes off in a write of its own before FIFOEN changes. Example: 0x2000000D becomes
    // 0x2000000C, then 0x0000000C, and finally 0x0000000D with the UART on again.
    usart->CR1 = cr1 & ~(USART_CR1_UE | USART_CR1_FIFOEN);
    usart->CR1 = cr1 & ~USART_CR1_FIFOEN;
    return HAL_OK;
}
