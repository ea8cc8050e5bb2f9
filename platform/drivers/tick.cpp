// The platform's start-up and its 1 ms tick on SysTick.
#include "platform/core.h"
#include "platform/hal.h"

// Keeps a millisecond counter that HAL_IncTick advances and that delays and time-outs read through
// HAL_GetTick. HAL_InitTick derives the SysTick period from SystemCoreClock, so it must run again
// after a clock change.
volatile uint32_t uwTick = 0U;
// One above the highest valid priority: HAL_InitTick rejects this value until a successful call
// has stored another.
uint32_t uwTickPrio = 1U << NVIC_PRIO_BITS;
uint32_t SystemCoreClock = HSI_VALUE;

namespace {
constexpr uint32_t kTickRateHz = 1000U;
}  // namespace

HAL_StatusTypeDef HAL_Init(void)
{
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    if (HAL_InitTick(TICK_INT_PRIORITY) != HAL_OK) {
        return HAL_ERROR;
    }
    HAL_MspInit();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
{
    if (TickPriority >= (1U << NVIC_PRIO_BITS) || SystemCoreClock < kTickRateHz) {
        return HAL_ERROR;
    }
    // One period is LOAD + 1 processor cycles.
    const uint32_t reload = SystemCoreClock / kTickRateHz - 1U;
    if (reload > SysTick_LOAD_RELOAD_Msk) {
        return HAL_ERROR;
    }
    SysTick->CTRL = 0U;
    SysTick->LOAD = reload;
    SysTick->VAL = 0U;
    HAL_NVIC_SetPriority(SysTick_IRQn, TickPriority, 0U);
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_ENABLE_Msk;
    uwTickPrio = TickPriority;
    return HAL_OK;
}

void HAL_IncTick(void)
{
    uwTick = uwTick + 1U;
}

uint32_t HAL_GetTick(void)
{
    Platform_TickRead();
    return uwTick;
}

void HAL_Delay(uint32_t Delay)
{
    const uint32_t start = HAL_GetTick();
    uint32_t wait = Delay;
    // The first tick may come at once, so one more is waited for and Delay 5 lasts at least 5 ms.
    // HAL_MAX_DELAY is left alone, as adding 1 would wrap it to 0.
    if (wait < HAL_MAX_DELAY) {
        wait += 1U;
    }
    while ((HAL_GetTick() - start) < wait) {
    }
}
