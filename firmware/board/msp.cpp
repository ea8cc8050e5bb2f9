// Early board set-up called back by HAL_Init.
#include "platform/hal.h"

void HAL_MspInit(void)
{
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();
    // The USB Type-C dead-battery pull-downs would otherwise load their pins.
    HAL_PWREx_DisableUCPDDeadBattery();
}
