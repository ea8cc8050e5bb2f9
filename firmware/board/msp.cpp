// Early board set-up called back by HAL_Init, before any timer is configured.
#include "platform/hal.h"

void HAL_MspInit(void)
{
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();
    // A core lockup (a fault in a fault handler), an SRAM parity error and a flash double
    // ECC error break TIM1 in hardware once its break is enabled. A plain store: a
    // read-modify-write would clear a set parity flag.
    SYSCFG->CFGR2 = SYSCFG_CFGR2_CLL | SYSCFG_CFGR2_SPL | SYSCFG_CFGR2_ECCL;
    // A debugger's halt stops TIM1 and turns its outputs off, instead of leaving the
    // bridge switching at the last duty.
    DBGMCU->APB2FZR |= DBGMCU_APB2FZR_DBG_TIM1_STOP;
    // The USB Type-C dead-battery pull-downs would otherwise load their pins.
    HAL_PWREx_DisableUCPDDeadBattery();
}
