// The Cortex-M4's SCB and NVIC as far as the platform uses them: the priority grouping
// in AIRCR (written only with its key), system handler and interrupt priorities with
// the four implemented bits, interrupt enables and pendings, CPACR.
#pragma once

#include <array>
#include <cstdint>

#include "model.h"

namespace sim {

class ScbModel : public StorageModel {
public:
    ScbModel();
    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

private:
    uint32_t priority_group_ = 0;
};

class NvicModel : public StorageModel {
public:
    NvicModel();
    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;

    bool Enabled(unsigned irq) const;

private:
    std::array<uint32_t, 8> enabled_{};
    std::array<uint32_t, 8> pending_{};
};

}  // namespace sim
