// The flash interface: the access control register with the wait states.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

// Gives firmware named access to the flash interface's access control register, where the wait
// states, prefetch and caches are set, through one FLASH pointer that is either a simulated object
// or the hardware address.
struct FLASH_TypeDef {
    reg32_t ACR;  // 0x00
};

static_assert(offsetof(FLASH_TypeDef, ACR) == 0x00);

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern FLASH_TypeDef flash;
}
#define FLASH (&::sim::blocks::flash)
#else
#define FLASH (reinterpret_cast<FLASH_TypeDef*>(FLASH_R_BASE))
#endif

// ACR
constexpr uint32_t FLASH_ACR_LATENCY_Pos = 0U;
// The field holds the wait-state count itself, and the numbered names are its single bits: four
// wait states is LATENCY_2 alone, 0x4. Raise the count before speeding up the clock and lower it
// only after slowing down.
constexpr uint32_t FLASH_ACR_LATENCY_Msk = 0xFU << FLASH_ACR_LATENCY_Pos;
constexpr uint32_t FLASH_ACR_LATENCY = FLASH_ACR_LATENCY_Msk;
constexpr uint32_t FLASH_ACR_LATENCY_0 = 0x1U << FLASH_ACR_LATENCY_Pos;
constexpr uint32_t FLASH_ACR_LATENCY_1 = 0x2U << FLASH_ACR_LATENCY_Pos;
constexpr uint32_t FLASH_ACR_LATENCY_2 = 0x4U << FLASH_ACR_LATENCY_Pos;
constexpr uint32_t FLASH_ACR_LATENCY_3 = 0x8U << FLASH_ACR_LATENCY_Pos;
constexpr uint32_t FLASH_ACR_PRFTEN_Pos = 8U;
constexpr uint32_t FLASH_ACR_PRFTEN_Msk = 0x1U << FLASH_ACR_PRFTEN_Pos;
constexpr uint32_t FLASH_ACR_PRFTEN = FLASH_ACR_PRFTEN_Msk;
constexpr uint32_t FLASH_ACR_ICEN_Pos = 9U;
constexpr uint32_t FLASH_ACR_ICEN_Msk = 0x1U << FLASH_ACR_ICEN_Pos;
constexpr uint32_t FLASH_ACR_ICEN = FLASH_ACR_ICEN_Msk;
constexpr uint32_t FLASH_ACR_DCEN_Pos = 10U;
constexpr uint32_t FLASH_ACR_DCEN_Msk = 0x1U << FLASH_ACR_DCEN_Pos;
constexpr uint32_t FLASH_ACR_DCEN = FLASH_ACR_DCEN_Msk;
