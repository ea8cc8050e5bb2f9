// GPIO pins at register level.
#include "platform/hal.h"

namespace {
// Sets up pins one at a time by read-modify-write of their fields in the port registers, then
// reads them through IDR and drives them through BSRR. One init call applies the same settings to
// each pin in its mask, and a pin needs its output mode from there before a write can drive it.
constexpr uint32_t kPinsPerPort = 16U;
constexpr uint32_t kModeCodeMask = 0x3U;
constexpr uint32_t kTwoBitField = 0x3U;
constexpr uint32_t kAlternateField = 0xFU;
}  // namespace

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, const GPIO_InitTypeDef* GPIO_Init)
{
    if (GPIOx == nullptr || GPIO_Init == nullptr) {
        return;
    }
    const uint32_t mode = GPIO_Init->Mode & kModeCodeMask;
    const bool open_drain = (GPIO_Init->Mode & GPIO_MODE_OPEN_DRAIN) != 0U;
    for (uint32_t pin = 0U; pin < kPinsPerPort; ++pin) {
        const uint32_t bit = 1U << pin;
        if ((GPIO_Init->Pin & bit) == 0U) {
            continue;
        }
        const uint32_t shift2 = pin * 2U;
        const uint32_t field2 = kTwoBitField << shift2;
        if (mode == GPIO_MODER_OUTPUT || mode == GPIO_MODER_ALTERNATE) {
            GPIOx->OSPEEDR =
                (GPIOx->OSPEEDR & ~field2) | ((GPIO_Init->Speed & kTwoBitField) << shift2);
            GPIOx->OTYPER = (GPIOx->OTYPER & ~bit) | (open_drain ? bit : 0U);
        }
        GPIOx->PUPDR = (GPIOx->PUPDR & ~field2) | ((GPIO_Init->Pull & kTwoBitField) << shift2);
        if (mode == GPIO_MODER_ALTERNATE) {
            // AFR[0] holds pins 0 to 7 and AFR[1] pins 8 to 15, four bits a pin: pin 9 gives
            // AFR[1] and shift 4.
            reg32_t& afr = GPIOx->AFR[pin / 8U];
            const uint32_t shift4 = (pin % 8U) * 4U;
            afr = (afr & ~(kAlternateField << shift4)) |
                  ((GPIO_Init->Alternate & kAlternateField) << shift4);
        }
        // The mode goes last, so a pin changes function only with its speed, type, pull and
        // alternate number already in place.
        GPIOx->MODER = (GPIOx->MODER & ~field2) | (mode << shift2);
    }
}

GPIO_PinState HAL_GPIO_ReadPin(const GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin)
{
    return ((GPIOx->IDR & GPIO_Pin) != 0U) ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
    const uint32_t pins = GPIO_Pin;
    // BSRR acts only on bits written as 1, so the other pins need no read-modify-write.
    GPIOx->BSRR = (PinState != GPIO_PIN_RESET) ? pins : (pins << GPIO_BSRR_BR_Pos);
}
