// The Cortex-M4 core blocks: DWT (cycle counter), CoreDebug (DEMCR), SCB, SysTick and
// NVIC. Bit names follow the core's own convention: _Pos and _Msk only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

struct DWT_Type {
    reg32_t CTRL;    // 0x00
    reg32_t CYCCNT;  // 0x04
};

static_assert(offsetof(DWT_Type, CTRL) == 0x00);
static_assert(offsetof(DWT_Type, CYCCNT) == 0x04);

struct CoreDebug_Type {
    reg32_t DHCSR;  // 0x00
    reg32_t DCRSR;  // 0x04
    reg32_t DCRDR;  // 0x08
    reg32_t DEMCR;  // 0x0C
};

static_assert(offsetof(CoreDebug_Type, DHCSR) == 0x00);
static_assert(offsetof(CoreDebug_Type, DCRSR) == 0x04);
static_assert(offsetof(CoreDebug_Type, DCRDR) == 0x08);
static_assert(offsetof(CoreDebug_Type, DEMCR) == 0x0C);

// SHPR[0..2] are SHPR1..SHPR3: one priority byte per system handler 4..15.
struct SCB_Type {
    reg32_t CPUID;           // 0x00
    reg32_t ICSR;            // 0x04
    reg32_t VTOR;            // 0x08
    reg32_t AIRCR;           // 0x0C
    reg32_t SCR;             // 0x10
    reg32_t CCR;             // 0x14
    reg32_t SHPR[3];         // 0x18..0x20
    reg32_t SHCSR;           // 0x24
    reg32_t CFSR;            // 0x28
    reg32_t HFSR;            // 0x2C
    reg32_t DFSR;            // 0x30
    reg32_t MMFAR;           // 0x34
    reg32_t BFAR;            // 0x38
    reg32_t AFSR;            // 0x3C
    uint32_t RESERVED0[18];  // 0x40..0x84
    reg32_t CPACR;           // 0x88
};

static_assert(offsetof(SCB_Type, CPUID) == 0x00);
static_assert(offsetof(SCB_Type, ICSR) == 0x04);
static_assert(offsetof(SCB_Type, VTOR) == 0x08);
static_assert(offsetof(SCB_Type, AIRCR) == 0x0C);
static_assert(offsetof(SCB_Type, SCR) == 0x10);
static_assert(offsetof(SCB_Type, CCR) == 0x14);
static_assert(offsetof(SCB_Type, SHPR) == 0x18);
static_assert(offsetof(SCB_Type, SHCSR) == 0x24);
static_assert(offsetof(SCB_Type, CFSR) == 0x28);
static_assert(offsetof(SCB_Type, HFSR) == 0x2C);
static_assert(offsetof(SCB_Type, DFSR) == 0x30);
static_assert(offsetof(SCB_Type, MMFAR) == 0x34);
static_assert(offsetof(SCB_Type, BFAR) == 0x38);
static_assert(offsetof(SCB_Type, AFSR) == 0x3C);
static_assert(offsetof(SCB_Type, CPACR) == 0x88);

struct SysTick_Type {
    reg32_t CTRL;   // 0x00
    reg32_t LOAD;   // 0x04
    reg32_t VAL;    // 0x08
    reg32_t CALIB;  // 0x0C
};

static_assert(offsetof(SysTick_Type, CTRL) == 0x00);
static_assert(offsetof(SysTick_Type, LOAD) == 0x04);
static_assert(offsetof(SysTick_Type, VAL) == 0x08);
static_assert(offsetof(SysTick_Type, CALIB) == 0x0C);

// One bit per interrupt in ISER/ICER/ISPR/ICPR/IABR (interrupt n: word n / 32, bit n mod
// 32); one priority byte per interrupt in IPR (interrupt n: word n / 4, byte n mod 4),
// of which the device implements the upper NVIC_PRIO_BITS bits.
struct NVIC_Type {
    reg32_t ISER[8];  // 0x000
    uint32_t RESERVED0[24];
    reg32_t ICER[8];  // 0x080
    uint32_t RESERVED1[24];
    reg32_t ISPR[8];  // 0x100
    uint32_t RESERVED2[24];
    reg32_t ICPR[8];  // 0x180
    uint32_t RESERVED3[24];
    reg32_t IABR[8];  // 0x200
    uint32_t RESERVED4[56];
    reg32_t IPR[60];  // 0x300
};

static_assert(offsetof(NVIC_Type, ISER) == 0x000);
static_assert(offsetof(NVIC_Type, ICER) == 0x080);
static_assert(offsetof(NVIC_Type, ISPR) == 0x100);
static_assert(offsetof(NVIC_Type, ICPR) == 0x180);
static_assert(offsetof(NVIC_Type, IABR) == 0x200);
static_assert(offsetof(NVIC_Type, IPR) == 0x300);

constexpr uint32_t NVIC_PRIO_BITS = 4U;

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern DWT_Type dwt;
extern CoreDebug_Type core_debug;
extern SCB_Type scb;
extern SysTick_Type systick;
extern NVIC_Type nvic;
}  // namespace sim::blocks
#define DWT (&::sim::blocks::dwt)
#define CoreDebug (&::sim::blocks::core_debug)
#define SCB (&::sim::blocks::scb)
#define SysTick (&::sim::blocks::systick)
#define NVIC (&::sim::blocks::nvic)
#else
#define DWT (reinterpret_cast<DWT_Type*>(DWT_BASE))
#define CoreDebug (reinterpret_cast<CoreDebug_Type*>(CoreDebug_BASE))
#define SCB (reinterpret_cast<SCB_Type*>(SCB_BASE))
#define SysTick (reinterpret_cast<SysTick_Type*>(SysTick_BASE))
#define NVIC (reinterpret_cast<NVIC_Type*>(NVIC_BASE))
#endif

// DWT
constexpr uint32_t DWT_CTRL_CYCCNTENA_Pos = 0U;
constexpr uint32_t DWT_CTRL_CYCCNTENA_Msk = 0x1U << DWT_CTRL_CYCCNTENA_Pos;
constexpr uint32_t DWT_CTRL_NUMCOMP_Pos = 28U;
constexpr uint32_t DWT_CTRL_NUMCOMP_Msk = 0xFU << DWT_CTRL_NUMCOMP_Pos;

// CoreDebug: TRCENA powers the DWT
constexpr uint32_t CoreDebug_DEMCR_TRCENA_Pos = 24U;
constexpr uint32_t CoreDebug_DEMCR_TRCENA_Msk = 0x1U << CoreDebug_DEMCR_TRCENA_Pos;

// SCB. AIRCR takes a write only with 0x05FA in VECTKEY.
constexpr uint32_t SCB_AIRCR_SYSRESETREQ_Pos = 2U;
constexpr uint32_t SCB_AIRCR_SYSRESETREQ_Msk = 0x1U << SCB_AIRCR_SYSRESETREQ_Pos;
constexpr uint32_t SCB_AIRCR_PRIGROUP_Pos = 8U;
constexpr uint32_t SCB_AIRCR_PRIGROUP_Msk = 0x7U << SCB_AIRCR_PRIGROUP_Pos;
constexpr uint32_t SCB_AIRCR_VECTKEY_Pos = 16U;
constexpr uint32_t SCB_AIRCR_VECTKEY_Msk = 0xFFFFU << SCB_AIRCR_VECTKEY_Pos;
constexpr uint32_t SCB_AIRCR_VECTKEY_VALUE = 0x05FAU;
constexpr uint32_t SCB_CPACR_CP10_Pos = 20U;
constexpr uint32_t SCB_CPACR_CP10_Msk = 0x3U << SCB_CPACR_CP10_Pos;
constexpr uint32_t SCB_CPACR_CP11_Pos = 22U;
constexpr uint32_t SCB_CPACR_CP11_Msk = 0x3U << SCB_CPACR_CP11_Pos;

// SysTick. CLKSOURCE 1: the processor clock; 0: the processor clock / 8.
constexpr uint32_t SysTick_CTRL_ENABLE_Pos = 0U;
constexpr uint32_t SysTick_CTRL_ENABLE_Msk = 0x1U << SysTick_CTRL_ENABLE_Pos;
constexpr uint32_t SysTick_CTRL_TICKINT_Pos = 1U;
constexpr uint32_t SysTick_CTRL_TICKINT_Msk = 0x1U << SysTick_CTRL_TICKINT_Pos;
constexpr uint32_t SysTick_CTRL_CLKSOURCE_Pos = 2U;
constexpr uint32_t SysTick_CTRL_CLKSOURCE_Msk = 0x1U << SysTick_CTRL_CLKSOURCE_Pos;
constexpr uint32_t SysTick_CTRL_COUNTFLAG_Pos = 16U;
constexpr uint32_t SysTick_CTRL_COUNTFLAG_Msk = 0x1U << SysTick_CTRL_COUNTFLAG_Pos;
constexpr uint32_t SysTick_LOAD_RELOAD_Pos = 0U;
constexpr uint32_t SysTick_LOAD_RELOAD_Msk = 0xFFFFFFU << SysTick_LOAD_RELOAD_Pos;
constexpr uint32_t SysTick_VAL_CURRENT_Pos = 0U;
constexpr uint32_t SysTick_VAL_CURRENT_Msk = 0xFFFFFFU << SysTick_VAL_CURRENT_Pos;
