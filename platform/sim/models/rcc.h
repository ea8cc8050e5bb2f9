// RCC: oscillators that take time to start, the PLL that locks once its input runs, the
// system clock switch, bus dividers, kernel clock selections and clock enables. The board
// reports a switch to the PLL above 80 MHz that skips the AHB /2 step of boost mode.
#pragma once

#include <cstdint>
#include <functional>

#include "model.h"
#include "sim/board.h"

namespace sim {

class RccModel : public StorageModel {
public:
    explicit RccModel(BoardFaults* const& faults);

    void Reset() override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsPollable(uint32_t offset) const override;

    const ClockFrequencies& Clocks() const { return clocks_; }
    // True when the enable bit `bit` of the enable register at `enable_offset` is set.
    bool Enabled(uint32_t enable_offset, uint32_t bit) const;
    // Called whenever a frequency of the tree changes.
    void SetClockListener(std::function<void()> listener);

private:
    void WriteCr(uint32_t value);
    void WriteCfgr(uint32_t value);
    void StartHse();
    void StartPllLock();
    void TrySwitchSystemClock();
    bool SourceReady(uint32_t sw_code) const;
    bool InUse(uint32_t sws_code, uint32_t pll_source) const;
    void Update();

    BoardFaults* const& faults_;
    std::function<void()> listener_;
    ClockFrequencies clocks_;
    // Pending starts and switches are dropped when their generation has moved on.
    uint64_t hse_generation_ = 0;
    uint64_t pll_generation_ = 0;
    uint64_t switch_generation_ = 0;
    Ticks pll_switched_at_ = 0;  // when SYSCLK last moved to the PLL
};

}  // namespace sim
