// PWR, the power controller: register block, offsets and bit names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

struct PWR_TypeDef {
    reg32_t CR1;             // 0x00
    uint32_t RESERVED0[1];   // 0x04
    reg32_t CR3;             // 0x08
    uint32_t RESERVED1[29];  // 0x0C..0x7C
    reg32_t CR5;             // 0x80
};

static_assert(offsetof(PWR_TypeDef, CR1) == 0x00);
static_assert(offsetof(PWR_TypeDef, CR3) == 0x08);
static_assert(offsetof(PWR_TypeDef, CR5) == 0x80);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern PWR_TypeDef pwr;
}
#define PWR (&::sim::blocks::pwr)
#else
#define PWR (reinterpret_cast<PWR_TypeDef*>(PWR_BASE))
#endif

// CR3: UCPD_DBDIS switches off the USB Type-C dead-battery pull-downs
constexpr uint32_t PWR_CR3_UCPD_DBDIS_Pos = 14U;
constexpr uint32_t PWR_CR3_UCPD_DBDIS_Msk = 0x1U << PWR_CR3_UCPD_DBDIS_Pos;
constexpr uint32_t PWR_CR3_UCPD_DBDIS = PWR_CR3_UCPD_DBDIS_Msk;

// CR5: R1MODE 0 = range 1 boost mode, 1 = range 1 normal mode (the reset state)
constexpr uint32_t PWR_CR5_R1MODE_Pos = 8U;
constexpr uint32_t PWR_CR5_R1MODE_Msk = 0x1U << PWR_CR5_R1MODE_Pos;
constexpr uint32_t PWR_CR5_R1MODE = PWR_CR5_R1MODE_Msk;
