// What the board-free functions reach of the board, given by the harness on both
// boards alike: the zero offsets (written by the cases) and the level of PB12 read by
// the report.
#include "oryx.h"
#include "parity.h"

CurrentRaw_t current_offset;
uint8_t current_offset_valid;

namespace {
GPIO_PinState g_pb12 = GPIO_PIN_SET;
}  // namespace

void Parity_SetPb12High(bool high)
{
    g_pb12 = high ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

GPIO_PinState HAL_GPIO_ReadPin(const GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin)
{
    (void)GPIOx;
    (void)GPIO_Pin;
    return g_pb12;
}

#if defined(ORYX_BOARD_SIM)
// The report names the port; on the host its register block is an object of the
// simulated board, which the harness does not link.
GPIO_TypeDef sim::blocks::gpiob;
#endif
