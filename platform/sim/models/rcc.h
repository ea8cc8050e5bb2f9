// RCC: oscillators that take time to start, the PLL that locks once its input runs, the
// system clock switch, bus dividers, kernel clock selections and clock enables, and the
// clock security system: with CSSON set, a crystal that stops (BoardFaults::hse_loss)
// switches the system to HSI16, stops the crystal and a PLL it fed, sets CSSF and is
// told to the board (TIM1's system break, the NMI); without it a system clocked by the
// crystal has no clock any more. The board reports a switch into boost mode above 80 MHz
// that skips the AHB /2 step, and PLL settings written while the PLL is on.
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
    WriteReach ReachOfWrites() const override { return WriteReach::kClocks; }

    const ClockFrequencies& Clocks() const { return clocks_; }
    // True when the enable bit `bit` of the enable register at `enable_offset` is set.
    bool Enabled(uint32_t enable_offset, uint32_t bit) const;
    // Called whenever a frequency of the tree changes.
    void SetClockListener(std::function<void()> listener);
    // Called when the crystal stops while it runs: `detected` with the clock security
    // system on (CSSF is set, the system runs on HSI16), else with the system left without
    // a clock when the crystal clocked it (`detected` false, SYSCLK 0).
    void SetClockFailureListener(std::function<void(bool detected)> listener);
    // Whether the supply is in range 1 boost mode (PWR_CR5.R1MODE = 0).
    void SetBoostModeProbe(std::function<bool()> boost);
    // The crystal stops now (BoardFaults::hse_loss is set from now on).
    void CrystalStopped();

private:
    void WriteCr(uint32_t value);
    void WriteCfgr(uint32_t value);
    void WritePllcfgr(uint32_t value);
    void StartHse();
    void StartPllLock();
    void TrySwitchSystemClock();
    bool SourceReady(uint32_t sw_code) const;
    bool InUse(uint32_t sws_code, uint32_t pll_source) const;
    void Update();

    BoardFaults* const& faults_;
    std::function<void()> listener_;
    std::function<void(bool)> failure_listener_;
    std::function<bool()> boost_;
    ClockFrequencies clocks_;
    // Pending starts and switches are dropped when their generation has moved on.
    uint64_t hse_generation_ = 0;
    uint64_t pll_generation_ = 0;
    uint64_t switch_generation_ = 0;
    // When SYSCLK last moved to the PLL in boost mode at more than 80 MHz before the AHB
    // divider (its AHB /2 lasts 1 us from then); none since reset: false.
    bool boost_switched_ = false;
    Ticks boost_switched_at_ = 0;
};

}  // namespace sim
