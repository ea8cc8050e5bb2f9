// SYSCFG, the system configuration controller: register block, offsets and the CFGR2
// bits. The firmware writes only CFGR2, to let a core lockup, an SRAM parity error and a
// flash ECC error break TIM1.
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

// CFGR2: CLL, SPL, PVDL and ECCL connect a lockup, an SRAM parity error, the PVD and a
// flash ECC error to the timers' system break; each is set-only until a system reset.
// SPF is the SRAM parity flag, cleared by writing 1: write CFGR2 with a plain store, as a
// read-modify-write would write a set SPF back and clear it.
constexpr uint32_t SYSCFG_CFGR2_CLL_Pos = 0U;
constexpr uint32_t SYSCFG_CFGR2_CLL_Msk = 0x1U << SYSCFG_CFGR2_CLL_Pos;
constexpr uint32_t SYSCFG_CFGR2_CLL = SYSCFG_CFGR2_CLL_Msk;
constexpr uint32_t SYSCFG_CFGR2_SPL_Pos = 1U;
constexpr uint32_t SYSCFG_CFGR2_SPL_Msk = 0x1U << SYSCFG_CFGR2_SPL_Pos;
constexpr uint32_t SYSCFG_CFGR2_SPL = SYSCFG_CFGR2_SPL_Msk;
constexpr uint32_t SYSCFG_CFGR2_PVDL_Pos = 2U;
constexpr uint32_t SYSCFG_CFGR2_PVDL_Msk = 0x1U << SYSCFG_CFGR2_PVDL_Pos;
constexpr uint32_t SYSCFG_CFGR2_PVDL = SYSCFG_CFGR2_PVDL_Msk;
constexpr uint32_t SYSCFG_CFGR2_ECCL_Pos = 3U;
constexpr uint32_t SYSCFG_CFGR2_ECCL_Msk = 0x1U << SYSCFG_CFGR2_ECCL_Pos;
constexpr uint32_t SYSCFG_CFGR2_ECCL = SYSCFG_CFGR2_ECCL_Msk;
constexpr uint32_t SYSCFG_CFGR2_SPF_Pos = 8U;
constexpr uint32_t SYSCFG_CFGR2_SPF_Msk = 0x1U << SYSCFG_CFGR2_SPF_Pos;
constexpr uint32_t SYSCFG_CFGR2_SPF = SYSCFG_CFGR2_SPF_Msk;
