// Flash wait states (FLASH_ACR.LATENCY codes): HAL_RCC_ClockConfig sets them.
#pragma once

#include <cstdint>

// Names the wait states 0 to 15 by their plain register codes: code n adds n clock cycles to a
// flash access. A faster core clock needs more, set before the clock rises and lowered only after
// it falls.
constexpr uint32_t FLASH_LATENCY_0 = 0U;
constexpr uint32_t FLASH_LATENCY_1 = 1U;
constexpr uint32_t FLASH_LATENCY_2 = 2U;
constexpr uint32_t FLASH_LATENCY_3 = 3U;
constexpr uint32_t FLASH_LATENCY_4 = 4U;
constexpr uint32_t FLASH_LATENCY_5 = 5U;
constexpr uint32_t FLASH_LATENCY_6 = 6U;
constexpr uint32_t FLASH_LATENCY_7 = 7U;
constexpr uint32_t FLASH_LATENCY_8 = 8U;
constexpr uint32_t FLASH_LATENCY_9 = 9U;
constexpr uint32_t FLASH_LATENCY_10 = 10U;
constexpr uint32_t FLASH_LATENCY_11 = 11U;
constexpr uint32_t FLASH_LATENCY_12 = 12U;
constexpr uint32_t FLASH_LATENCY_13 = 13U;
constexpr uint32_t FLASH_LATENCY_14 = 14U;
constexpr uint32_t FLASH_LATENCY_15 = 15U;
