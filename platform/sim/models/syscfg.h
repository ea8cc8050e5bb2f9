// SYSCFG: plain registers, but CFGR2's lock bits (CLL, SPL, PVDL, ECCL) only set and stay
// set until a reset, and its parity flag SPF clears where 1 is written (no parity error
// is modelled, so it reads 0). The board gates it with its APB2 clock.
#pragma once

#include <cstdint>

#include "model.h"

namespace sim {

class SyscfgModel : public StorageModel {
public:
    SyscfgModel();

    void Write(uint32_t offset, uint32_t value) override;
};

}  // namespace sim
