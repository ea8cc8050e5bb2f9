// GPIO ports A, B, C and F: register block and offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reg.h"
#include "platform/registers/memory_map.h"

// Pin y of a port: two bits at 2y+1:2y in MODER, OSPEEDR and PUPDR; bit y in OTYPER,
// IDR and ODR; four bits at 4(y mod 8)+3:4(y mod 8) in AFR[y / 8] (AFRL, AFRH). A write
// to BSRR sets pin y with bit y and resets it with bit y + 16; BRR resets with bit y.
struct GPIO_TypeDef {
    reg32_t MODER;    // 0x00
    reg32_t OTYPER;   // 0x04
    reg32_t OSPEEDR;  // 0x08
    reg32_t PUPDR;    // 0x0C
    reg32_t IDR;      // 0x10
    reg32_t ODR;      // 0x14
    reg32_t BSRR;     // 0x18
    reg32_t LCKR;     // 0x1C
    reg32_t AFR[2];   // 0x20 AFRL, 0x24 AFRH
    reg32_t BRR;      // 0x28
};

static_assert(offsetof(GPIO_TypeDef, MODER) == 0x00);
static_assert(offsetof(GPIO_TypeDef, OTYPER) == 0x04);
static_assert(offsetof(GPIO_TypeDef, OSPEEDR) == 0x08);
static_assert(offsetof(GPIO_TypeDef, PUPDR) == 0x0C);
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, ODR) == 0x14);
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x18);
static_assert(offsetof(GPIO_TypeDef, LCKR) == 0x1C);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);
static_assert(offsetof(GPIO_TypeDef, BRR) == 0x28);

// MODER codes of one pin.
constexpr uint32_t GPIO_MODER_INPUT = 0x0U;
constexpr uint32_t GPIO_MODER_OUTPUT = 0x1U;
constexpr uint32_t GPIO_MODER_ALTERNATE = 0x2U;
constexpr uint32_t GPIO_MODER_ANALOG = 0x3U;
constexpr uint32_t GPIO_BSRR_BR_Pos = 16U;

#if defined(ORYX_BOARD_SIM)
namespace sim::blocks {
extern GPIO_TypeDef gpioa;
extern GPIO_TypeDef gpiob;
extern GPIO_TypeDef gpioc;
extern GPIO_TypeDef gpiof;
}  // namespace sim::blocks
#define GPIOA (&::sim::blocks::gpioa)
#define GPIOB (&::sim::blocks::gpiob)
#define GPIOC (&::sim::blocks::gpioc)
#define GPIOF (&::sim::blocks::gpiof)
#else
#define GPIOA (reinterpret_cast<GPIO_TypeDef*>(GPIOA_BASE))
#define GPIOB (reinterpret_cast<GPIO_TypeDef*>(GPIOB_BASE))
#define GPIOC (reinterpret_cast<GPIO_TypeDef*>(GPIOC_BASE))
#define GPIOF (reinterpret_cast<GPIO_TypeDef*>(GPIOF_BASE))
#endif
