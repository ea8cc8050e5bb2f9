// Core voltage range and the USB Type-C dead-battery pull-downs.
#include "platform/hal.h"

HAL_StatusTypeDef HAL_PWREx_ControlVoltageScaling(uint32_t VoltageScaling)
{
    uint32_t r1mode = 0U;
    if (VoltageScaling == PWR_REGULATOR_VOLTAGE_SCALE1) {
        r1mode = PWR_CR5_R1MODE;
    } else if (VoltageScaling != PWR_REGULATOR_VOLTAGE_SCALE1_BOOST) {
        return HAL_ERROR;
    }
    // The core stays in range 1, the reset range; only the boost mode changes.
    PWR->CR5 = (PWR->CR5 & ~PWR_CR5_R1MODE) | r1mode;
    return ((PWR->CR5 & PWR_CR5_R1MODE) == r1mode) ? HAL_OK : HAL_ERROR;
}

void HAL_PWREx_DisableUCPDDeadBattery(void)
{
    PWR->CR3 |= PWR_CR3_UCPD_DBDIS;
}
