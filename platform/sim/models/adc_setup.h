// ADC1: deep power-down and the voltage regulator, the calibration that ends by itself
// after its conversion time, enable and ready, write-1-to-clear flags. The injected
// conversions are Adc1Model's (adc1_injected.h); the regular group is never converted, and the
// other registers hold what is written. The ADC12 common block's clock fields are
// AdcCommonModel's.
#pragma once

#include <cstdint>

#include "model.h"
#include "models/rcc.h"
#include "sim/board.h"

namespace sim {

class AdcModel : public StorageModel {
public:
    AdcModel(const RccModel& rcc, const StorageModel& common, BoardFaults* const& faults);

    void Reset() override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsPollable(uint32_t offset) const override;
    bool IsClocked() const override;  // the AHB2 enable of ADC1 and ADC2

    // [Hz] the clock of the conversions: the AHB clock divided as the common CCR says,
    // or the kernel clock RCC selects; 0 when none runs.
    uint64_t ClockHz() const;
    // The ADC reported ready (ADRDY) after its enable and has not been disabled since:
    // only then does it convert. Clearing the ADRDY flag does not change it.
    bool Ready() const { return ready_; }
    // The ADC is enabled (ADEN = 1): its clock may not change.
    bool Enabled() const;
    // The clock tree changed: reports a new kernel clock selection (RCC CCIPR ADC12SEL)
    // while the ADC is enabled.
    void ClocksChanged();

protected:
    // Reports the writes the ADC forbids in its present state, before they act.
    void CheckWrite(uint32_t offset, uint32_t value) const;

private:
    void BreakRule(uint32_t offset, const char* reg, const char* rule) const;
    void CheckConfigurationWrite(uint32_t offset, uint32_t value) const;
    void CheckCrWrite(uint32_t value) const;
    void WriteCr(uint32_t value);
    bool RegulatorReady() const;
    Ticks AdcCycles(uint64_t cycles) const;

    const RccModel& rcc_;
    const StorageModel& common_;
    BoardFaults* const& faults_;
    Ticks regulator_ready_at_ = 0;
    // ADEN is ignored until 4 ADC clock cycles after the calibration ends.
    Ticks enable_allowed_at_ = 0;
    // The kernel clock selection (CCIPR ADC12SEL) when last looked at.
    uint32_t kernel_select_ = 0;
    uint64_t generation_ = 0;
    bool ready_ = false;
};

// The ADC12 common registers: they hold what is written, and report a change of the ADC
// clock (CKMODE or PRESC of CCR) while ADC1 is enabled.
class AdcCommonModel : public StorageModel {
public:
    AdcCommonModel();

    void Write(uint32_t offset, uint32_t value) override;
    void Watch(const AdcModel& adc) { adc_ = &adc; }

private:
    const AdcModel* adc_ = nullptr;
};

}  // namespace sim
