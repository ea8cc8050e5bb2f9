// Results and common values of every platform operation.
#pragma once

#include <cstdint>

enum HAL_StatusTypeDef {
    HAL_OK = 0x00U,
    HAL_ERROR = 0x01U,
    HAL_BUSY = 0x02U,
    HAL_TIMEOUT = 0x03U,
};

// A time-out of HAL_MAX_DELAY never expires.
constexpr uint32_t HAL_MAX_DELAY = 0xFFFFFFFFU;

enum FunctionalState {
    DISABLE = 0U,
    ENABLE = 1U,
};
