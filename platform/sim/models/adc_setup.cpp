/*
 * Models the ADC's control side: writes are checked against the chip's rules and then applied, and
 * calibration and enable finish later through scheduled events. Write clears ISR flags directly
 * and passes other offsets through CheckWrite first, so the rules are judged on the state before
 * the write; CR then goes to WriteCr and the rest to plain storage. Each completion event carries
 * the value generation_ had when it was scheduled, and a reset, a disable or a newer action raises
 * generation_, so a stale event does nothing.
 */
#include "models/adc_setup.h"

#include <cstddef>

#include "chip_rules.h"
#include "model_events.h"
#include "platform/registers.h"

namespace sim {

namespace {

constexpr uint32_t kIsr = offsetof(ADC_TypeDef, ISR);
constexpr uint32_t kJsqr = offsetof(ADC_TypeDef, JSQR);
constexpr uint32_t kCr = offsetof(ADC_TypeDef, CR);
constexpr uint32_t kCommonCcr = offsetof(ADC_Common_TypeDef, CCR);
constexpr uint32_t kCfgr = offsetof(ADC_TypeDef, CFGR);
constexpr uint32_t kCfgr2 = offsetof(ADC_TypeDef, CFGR2);
constexpr uint32_t kSmpr1 = offsetof(ADC_TypeDef, SMPR1);
constexpr uint32_t kSmpr2 = offsetof(ADC_TypeDef, SMPR2);
constexpr uint32_t kDifsel = offsetof(ADC_TypeDef, DIFSEL);
// CFGR.JQDIS: the injected queue is off; set at reset.
constexpr uint32_t kCfgrJqdis = 1U << 31U;
constexpr uint32_t kCrStarts = ADC_CR_ADSTART | ADC_CR_JADSTART;
constexpr uint32_t kCrActions = ADC_CR_ADCAL | ADC_CR_JADSTP | ADC_CR_ADSTP | ADC_CR_JADSTART |
                                ADC_CR_ADSTART | ADC_CR_ADDIS | ADC_CR_ADEN;
constexpr uint32_t kIsrFlags = 0x7FFU;
// CR bits that hold what is written; the rest are requests that WriteCr acts on.
constexpr uint32_t kCrWritable = ADC_CR_ADVREGEN | ADC_CR_DEEPPWD | ADC_CR_ADCALDIF;
constexpr Ticks kRegulatorStartup = UsToTicks(20);
constexpr uint64_t kCalibrationCycles = 116U;
constexpr uint64_t kEnableCycles = 4U;
// Asynchronous clock prescaler codes of the common CCR.PRESC.
constexpr uint64_t kAsyncDivisor[16] = {1,  2,  4,   6,   8,   10,  12,  16,
                                        32, 64, 128, 256, 256, 256, 256, 256};

}  // namespace

// `faults` is a reference to a pointer, so each action looks at the BoardFaults the pointer names
// at that moment; the pointer, rcc and common must outlive the model.
AdcModel::AdcModel(const RccModel& rcc, const StorageModel& common, BoardFaults* const& faults)
    : StorageModel(sizeof(ADC_TypeDef)), rcc_(rcc), common_(common), faults_(faults)
{
    SetResetValue(kCr, ADC_CR_DEEPPWD);
    SetResetValue(kCfgr, kCfgrJqdis);
}

bool AdcModel::IsClocked() const
{
    return rcc_.Enabled(offsetof(RCC_TypeDef, AHB2ENR), RCC_AHB2ENR_ADC12EN);
}

void AdcModel::Reset()
{
    StorageModel::Reset();
    regulator_ready_at_ = 0;
    ready_ = false;
    ++generation_;
}

bool AdcModel::IsPollable(uint32_t offset) const
{
    return offset == kIsr || offset == kCr;
}

// CKMODE codes 1, 2 and 3 shift HCLK by 0, 1 and 2: at 170 MHz code 3 gives 42.5 MHz. Code 0 takes
// the kernel clock through PRESC, where code 3 divides by 6.
uint64_t AdcModel::ClockHz() const
{
    const uint32_t ccr = common_.Peek(kCommonCcr);
    const uint32_t ckmode = (ccr & ADC_CCR_CKMODE_Msk) >> ADC_CCR_CKMODE_Pos;
    if (ckmode != 0U) {
        // HCLK divided by 1, 2 or 4: a shift.
        return rcc_.Clocks().hclk_hz >> (ckmode - 1U);
    }
    const uint32_t presc = (ccr & ADC_CCR_PRESC_Msk) >> ADC_CCR_PRESC_Pos;
    return rcc_.Clocks().adc12_kernel_hz / kAsyncDivisor[presc];
}

// Rounds up, so an event does not come before its last cycle ends: with 1360000000 ticks a second
// and a 28333333 Hz clock, 4 cycles are just over 192 ticks and give 193. The clock must not be 0;
// WriteCr checks that in `usable` first.
Ticks AdcModel::AdcCycles(uint64_t cycles) const
{
    const uint64_t hz = ClockHz();
    return (cycles * kTicksPerSecond + hz - 1U) / hz;
}

bool AdcModel::RegulatorReady() const
{
    const uint32_t cr = Word(kCr);
    return (cr & ADC_CR_ADVREGEN) != 0U && (cr & ADC_CR_DEEPPWD) == 0U &&
           Now() >= regulator_ready_at_;
}

void AdcModel::BreakRule(uint32_t offset, const char* reg, const char* rule) const
{
    // Without sim:: the name would find this member, which would call itself.
    sim::BreakRule(ADC1_BASE + offset, reg, rule);
}

void AdcModel::CheckWrite(uint32_t offset, uint32_t value) const
{
    const uint32_t cr = Word(kCr);
    // Writing back the value already held breaks no rule for the registers tested with this.
    const bool changes = ((Word(offset) ^ value) != 0U);
    if ((offset == kCfgr || offset == kCfgr2 || offset == kSmpr1 || offset == kSmpr2) && changes &&
        (cr & kCrStarts) != 0U) {
        BreakRule(offset,
                  offset == kCfgr    ? "ADC1 CFGR"
                  : offset == kCfgr2 ? "ADC1 CFGR2"
                                     : "ADC1 SMPR",
                  "changed while a conversion is started (only with ADSTART = 0 and "
                  "JADSTART = 0)");
    }
    if (offset == kDifsel && changes && (cr & ADC_CR_ADEN) != 0U) {
        BreakRule(offset, "ADC1 DIFSEL", "changed while the ADC is enabled (only with ADEN = 0)");
    }
    if (offset == kJsqr && (cr & ADC_CR_JADSTART) != 0U && (Word(kCfgr) & kCfgrJqdis) != 0U) {
        BreakRule(offset, "ADC1 JSQR",
                  "written while injected conversions run without the queue (JQDIS = 1): the "
                  "write is lost");
    }
    if (offset != kCr) {
        return;
    }
    if ((value & ADC_CR_ADCAL) != 0U && (cr & kCrActions) != 0U) {
        BreakRule(offset, "ADC1 CR", "ADCAL set while the ADC is not disabled and idle");
    }
    // Judged on CR before the write, so ADVREGEN and ADEN set together in one write are reported:
    // the regulator was still off.
    if ((value & ADC_CR_ADEN) != 0U && (cr & ADC_CR_ADEN) == 0U &&
        ((cr & kCrActions) != 0U || (value & (kCrActions & ~ADC_CR_ADEN)) != 0U ||
         (cr & ADC_CR_ADVREGEN) == 0U)) {
        BreakRule(offset, "ADC1 CR",
                  "ADEN set with another control bit set or the regulator off (only from an "
                  "idle, regulated ADC)");
    }
    if (((cr ^ value) & (ADC_CR_ADVREGEN | ADC_CR_DEEPPWD)) != 0U && (cr & ADC_CR_ADEN) != 0U) {
        BreakRule(offset, "ADC1 CR",
                  "ADVREGEN or DEEPPWD changed while the ADC is enabled (only with ADEN = 0)");
    }
    if ((value & ADC_CR_JADSTART) != 0U && (cr & ADC_CR_JADSTART) == 0U &&
        ((cr & ADC_CR_ADEN) == 0U || (cr & ADC_CR_ADDIS) != 0U)) {
        BreakRule(offset, "ADC1 CR", "JADSTART set while the ADC is not enabled");
    }
}

void AdcModel::Write(uint32_t offset, uint32_t value)
{
    if (offset == kIsr) {
        Word(kIsr) &= ~(value & kIsrFlags);  // no state forbids clearing a flag
        return;
    }
    CheckWrite(offset, value);
    if (offset == kCr) {
        WriteCr(value);
    } else {
        StorageModel::Write(offset, value);
    }
}

void AdcModel::WriteCr(uint32_t value)
{
    const uint32_t before = Word(kCr);
    uint32_t cr = (before & ~kCrWritable) | (value & kCrWritable);
    const bool regulator_was_on =
        (before & ADC_CR_ADVREGEN) != 0U && (before & ADC_CR_DEEPPWD) == 0U;
    const bool regulator_on = (cr & ADC_CR_ADVREGEN) != 0U && (cr & ADC_CR_DEEPPWD) == 0U;
    // Only the step from off to on starts the 20 us wait; writing ADVREGEN again while it is on
    // does not extend it.
    if (regulator_on && !regulator_was_on) {
        regulator_ready_at_ = Now() + kRegulatorStartup;
    }
    // Stored before RegulatorReady is called below, since that reads CR back.
    Word(kCr) = cr;

    const bool idle = (cr & (ADC_CR_ADEN | ADC_CR_ADCAL)) == 0U;
    const bool usable = RegulatorReady() && ClockHz() != 0U;
    // ADCAL is tried first: written together with ADEN, it starts the calibration and ADEN is not
    // set.
    if ((value & ADC_CR_ADCAL) != 0U && idle) {
        Word(kCr) |= ADC_CR_ADCAL;
        // Without a ready regulator or an ADC clock the calibration never ends.
        if (usable && !faults_->adc_cal_fail) {
            const uint64_t generation = ++generation_;
            ScheduleModelEvent(*this, Now() + AdcCycles(kCalibrationCycles), [this, generation] {
                if (generation == generation_) {
                    Word(kCr) &= ~ADC_CR_ADCAL;
                }
            });
        }
    } else if ((value & ADC_CR_ADEN) != 0U && idle) {
        Word(kCr) |= ADC_CR_ADEN;
        // Otherwise ADEN is set but no event raises ADRDY, and Ready stays false.
        if (usable && !faults_->adc_enable_fail) {
            const uint64_t generation = ++generation_;
            ScheduleModelEvent(*this, Now() + AdcCycles(kEnableCycles), [this, generation] {
                if (generation == generation_ && (Word(kCr) & ADC_CR_ADEN) != 0U) {
                    Word(kIsr) |= ADC_ISR_ADRDY;
                    ready_ = true;
                }
            });
        }
    } else if ((value & ADC_CR_ADDIS) != 0U && (cr & ADC_CR_ADEN) != 0U) {
        // The disable is done within the write: a pending enable goes stale, and JADSTART falls
        // with ADEN, by which Adc1Model::Write knows to abandon its sequence.
        ++generation_;
        ready_ = false;
        Word(kCr) &= ~(ADC_CR_ADEN | ADC_CR_ADSTART | ADC_CR_JADSTART);
    }
    // A start stays requested until a stop (the injected sequence runs in Adc1Model).
    if ((Word(kCr) & ADC_CR_ADEN) != 0U) {
        Word(kCr) |= value & (ADC_CR_ADSTART | ADC_CR_JADSTART);
    }
    // Stops come after starts: a read-modify-write that sets JADSTP writes JADSTART back as 1, and
    // the stop must win.
    if ((value & ADC_CR_ADSTP) != 0U) {
        Word(kCr) &= ~ADC_CR_ADSTART;
    }
    if ((value & ADC_CR_JADSTP) != 0U) {
        Word(kCr) &= ~ADC_CR_JADSTART;
    }
}

}  // namespace sim
