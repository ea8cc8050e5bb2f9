// SYSCFG, the system configuration controller: register block and offsets. The firmware
// only clocks it; no register is written yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

struct SYSCFG_TypeDef {
    reg32_t MEMRMP;     // 0x00
    reg32_t CFGR1;      // 0x04
    reg32_t EXTICR[4];  // 0x08..0x14
    reg32_t SCSR;       // 0x18
    reg32_t CFGR2;      // 0x1C
    reg32_t SWPR;       // 0x20
    reg32_t SKR;        // 0x24
};

static_assert(offsetof(SYSCFG_TypeDef, MEMRMP) == 0x00);
static_assert(offsetof(SYSCFG_TypeDef, CFGR1) == 0x04);
static_assert(offsetof(SYSCFG_TypeDef, EXTICR) == 0x08);
static_assert(offsetof(SYSCFG_TypeDef, SCSR) == 0x18);
static_assert(offsetof(SYSCFG_TypeDef, CFGR2) == 0x1C);
static_assert(offsetof(SYSCFG_TypeDef, SWPR) == 0x20);
static_assert(offsetof(SYSCFG_TypeDef, SKR) == 0x24);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern SYSCFG_TypeDef syscfg;
}
#define SYSCFG (&::sim::blocks::syscfg)
#else
#define SYSCFG (reinterpret_cast<SYSCFG_TypeDef*>(SYSCFG_BASE))
#endif
