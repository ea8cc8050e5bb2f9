// DBGMCU, the device's debug support: register block, offsets and the one freeze bit the
// firmware sets. The registers are reset by a power-on only, so a debugger's setting
// survives a system reset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

struct DBGMCU_TypeDef {
    reg32_t IDCODE;    // 0x00
    reg32_t CR;        // 0x04
    reg32_t APB1FZR1;  // 0x08
    reg32_t APB1FZR2;  // 0x0C
    reg32_t APB2FZR;   // 0x10
};

static_assert(offsetof(DBGMCU_TypeDef, IDCODE) == 0x00);
static_assert(offsetof(DBGMCU_TypeDef, CR) == 0x04);
static_assert(offsetof(DBGMCU_TypeDef, APB1FZR1) == 0x08);
static_assert(offsetof(DBGMCU_TypeDef, APB1FZR2) == 0x0C);
static_assert(offsetof(DBGMCU_TypeDef, APB2FZR) == 0x10);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern DBGMCU_TypeDef dbgmcu;
}
#define DBGMCU (&::sim::blocks::dbgmcu)
#else
#define DBGMCU (reinterpret_cast<DBGMCU_TypeDef*>(DBGMCU_BASE))
#endif

// APB2FZR: DBG_TIM1_STOP stops TIM1's counter while the core is halted by a debugger,
// and its outputs then behave as with MOE = 0.
constexpr uint32_t DBGMCU_APB2FZR_DBG_TIM1_STOP_Pos = 11U;
constexpr uint32_t DBGMCU_APB2FZR_DBG_TIM1_STOP_Msk = 0x1U << DBGMCU_APB2FZR_DBG_TIM1_STOP_Pos;
constexpr uint32_t DBGMCU_APB2FZR_DBG_TIM1_STOP = DBGMCU_APB2FZR_DBG_TIM1_STOP_Msk;
