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
constexpr uint32_t kCrWritable = ADC_CR_ADVREGEN | ADC_CR_DEEPPWD | ADC_CR_ADCALDIF;
// T_ADCVREG_STUP, the regulator's start-up time.
constexpr Ticks kRegulatorStartup = UsToTicks(20);
constexpr uint64_t kCalibrationCycles = 116U;
constexpr uint64_t kEnableCycles = 4U;
constexpr uint64_t kCalibrationToEnableCycles = 4U;
constexpr uint32_t kRccCcipr = offsetof(RCC_TypeDef, CCIPR);
constexpr uint32_t kCcrClockFields = ADC_CCR_CKMODE_Msk | ADC_CCR_PRESC_Msk;
// The configuration fields each start bit guards: those of both groups (ADSTART = 0 and
// JADSTART = 0), of the regular group (ADSTART = 0) and of the injected group (JADSTART = 0).
struct GroupFields {
    uint32_t offset;
    const char* reg;
    uint32_t both;
    uint32_t regular;
    uint32_t injected;
};
// CFGR: JQDIS, AWD1CH, JAUTO, AWD1SGL, ALIGN, AUTDLY, RES, DMACFG, DMAEN for both; AWD1EN,
// DISCNUM, DISCEN, CONT, OVRMOD, EXTEN, EXTSEL regular; JAWD1EN, JQM, JDISCEN injected.
// CFGR2: JOVSE, ROVSE for both; SMPTRIG, BULB, SWTRIG, GCOMP, ROVSM, TROVS, OVSS, OVSR
// regular. SMPR1 and SMPR2: every field for both.
constexpr GroupFields kGroupFields[] = {
    {kCfgr, "ADC1 CFGR", 0xFE40C01BU, 0x008F3FE0U, 0x01300000U},
    {kCfgr2, "ADC1 CFGR2", 0x00000003U, 0x0E0107FCU, 0U},
    {kSmpr1, "ADC1 SMPR", 0xFFFFFFFFU, 0U, 0U},
    {kSmpr2, "ADC1 SMPR", 0xFFFFFFFFU, 0U, 0U},
};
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
    enable_allowed_at_ = 0;
    kernel_select_ = rcc_.Peek(kRccCcipr) & RCC_CCIPR_ADC12SEL_Msk;
    ready_ = false;
    ++generation_;
}

void AdcModel::ClocksChanged()
{
    const uint32_t select = rcc_.Peek(kRccCcipr) & RCC_CCIPR_ADC12SEL_Msk;
    if (select != kernel_select_ && Enabled()) {
        sim::BreakRule(RCC_BASE + kRccCcipr, "RCC CCIPR",
                       "ADC12SEL changed while the ADC is enabled (the ADC clock is configured "
                       "only with ADEN = 0)");
    }
    kernel_select_ = select;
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

bool AdcModel::Enabled() const
{
    return (Word(kCr) & ADC_CR_ADEN) != 0U;
}

void AdcModel::CheckWrite(uint32_t offset, uint32_t value) const
{
    if (offset == kCr) {
        CheckCrWrite(value);
    } else {
        CheckConfigurationWrite(offset, value);
    }
}

void AdcModel::CheckConfigurationWrite(uint32_t offset, uint32_t value) const
{
    const uint32_t cr = Word(kCr);
    if (offset == kDifsel && Word(offset) != value && (cr & ADC_CR_ADEN) != 0U) {
        BreakRule(offset, "ADC1 DIFSEL",
                  "changed while the ADC is enabled (only with ADEN = 0; the ADC may be left in "
                  "an unknown state)");
    }
    if (offset == kJsqr && (cr & ADC_CR_JADSTART) != 0U && (Word(kCfgr) & kCfgrJqdis) != 0U) {
        BreakRule(offset, "ADC1 JSQR",
                  "written while JADSTART = 1 with the context queue disabled (only with "
                  "JADSTART = 0 unless JQDIS = 0; the ADC may be left in an unknown state)");
    }
    if ((cr & kCrStarts) == 0U) {
        return;
    }
    for (const GroupFields& fields : kGroupFields) {
        if (fields.offset != offset) {
            continue;
        }
        const uint32_t changed = Word(offset) ^ value;
        if ((changed & fields.both) != 0U) {
            BreakRule(offset, fields.reg,
                      "changed while a conversion is started (only with ADSTART = 0 and "
                      "JADSTART = 0; the ADC may be left in an unknown state)");
        }
        if ((changed & fields.regular) != 0U && (cr & ADC_CR_ADSTART) != 0U) {
            BreakRule(offset, fields.reg,
                      "a regular-group field changed while ADSTART = 1 (only with ADSTART = 0; "
                      "the ADC may be left in an unknown state)");
        }
        if ((changed & fields.injected) != 0U && (cr & ADC_CR_JADSTART) != 0U) {
            BreakRule(offset, fields.reg,
                      "an injected-group field changed while JADSTART = 1 (only with JADSTART = "
                      "0; the ADC may be left in an unknown state)");
        }
    }
}

void AdcModel::CheckCrWrite(uint32_t value) const
{
    const uint32_t cr = Word(kCr);
    const bool enabled = (cr & ADC_CR_ADEN) != 0U;
    const bool disabling = (cr & ADC_CR_ADDIS) != 0U;
    if ((value & ADC_CR_ADCAL) != 0U) {
        if ((cr & kCrActions) != 0U) {
            BreakRule(kCr, "ADC1 CR",
                      "ADCAL set while the ADC is enabled or busy (only with ADEN = 0 and every "
                      "other control bit clear)");
        } else if (!RegulatorReady()) {
            BreakRule(kCr, "ADC1 CR",
                      "ADCAL set before the voltage regulator's start-up time has passed (only "
                      "with DEEPPWD = 0, ADVREGEN = 1 and T_ADCVREG_STUP = 20 us elapsed)");
        }
    }
    if ((value & ADC_CR_ADEN) != 0U && !enabled) {
        if ((cr & kCrActions) != 0U || (value & (kCrActions & ~ADC_CR_ADEN)) != 0U) {
            BreakRule(kCr, "ADC1 CR",
                      "ADEN set with another control bit set (only from an all-zero CR but "
                      "ADVREGEN = 1)");
        } else if (!RegulatorReady()) {
            BreakRule(kCr, "ADC1 CR",
                      "ADEN set before the voltage regulator's start-up time has passed (only "
                      "with DEEPPWD = 0, ADVREGEN = 1 and T_ADCVREG_STUP = 20 us elapsed)");
        } else if (Now() < enable_allowed_at_) {
            BreakRule(kCr, "ADC1 CR",
                      "ADEN set within 4 ADC clock cycles of the end of the calibration (ADEN "
                      "cannot be set then)");
        }
    }
    if (((cr ^ value) & (ADC_CR_ADVREGEN | ADC_CR_DEEPPWD)) != 0U && enabled) {
        BreakRule(kCr, "ADC1 CR",
                  "ADVREGEN or DEEPPWD changed while the ADC is enabled (only with ADEN = 0)");
    }
    if ((value & kCrStarts & ~cr) != 0U && (!enabled || disabling)) {
        BreakRule(kCr, "ADC1 CR",
                  "ADSTART or JADSTART set while the ADC is not enabled (only with ADEN = 1 and "
                  "ADDIS = 0)");
    }
    if ((value & ADC_CR_ADSTP) != 0U && ((cr & ADC_CR_ADSTART) == 0U || disabling)) {
        BreakRule(kCr, "ADC1 CR",
                  "ADSTP set without a regular conversion started (only with ADSTART = 1 and "
                  "ADDIS = 0)");
    }
    if ((value & ADC_CR_JADSTP) != 0U && ((cr & ADC_CR_JADSTART) == 0U || disabling)) {
        BreakRule(kCr, "ADC1 CR",
                  "JADSTP set without an injected conversion started (only with JADSTART = 1 "
                  "and ADDIS = 0)");
    }
    if ((value & ADC_CR_ADDIS) != 0U && (!enabled || (cr & kCrStarts) != 0U)) {
        BreakRule(kCr, "ADC1 CR",
                  "ADDIS set while the ADC is disabled or converting (only with ADEN = 1, "
                  "ADSTART = 0 and JADSTART = 0)");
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
    if (regulator_on && !regulator_was_on) {
        regulator_ready_at_ = Now() + kRegulatorStartup;
    }
    Word(kCr) = cr;

    const bool idle = (cr & (ADC_CR_ADEN | ADC_CR_ADCAL)) == 0U;
    const bool usable = RegulatorReady() && ClockHz() != 0U;
    if ((value & ADC_CR_ADCAL) != 0U && idle) {
        Word(kCr) |= ADC_CR_ADCAL;
        // Without a ready regulator or an ADC clock the calibration never ends.
        if (usable && !faults_->adc_cal_fail) {
            const uint64_t generation = ++generation_;
            ScheduleModelEvent(*this, Now() + AdcCycles(kCalibrationCycles), [this, generation] {
                if (generation == generation_) {
                    Word(kCr) &= ~ADC_CR_ADCAL;
                    enable_allowed_at_ =
                        ClockHz() != 0U ? Now() + AdcCycles(kCalibrationToEnableCycles) : Now();
                }
            });
        }
    } else if ((value & ADC_CR_ADEN) != 0U && idle) {
        Word(kCr) |= ADC_CR_ADEN;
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
        ++generation_;
        ready_ = false;
        Word(kCr) &= ~(ADC_CR_ADEN | ADC_CR_ADSTART | ADC_CR_JADSTART);
    }
    // A start stays requested until a stop (the injected sequence runs in Adc1Model).
    if ((Word(kCr) & ADC_CR_ADEN) != 0U) {
        Word(kCr) |= value & (ADC_CR_ADSTART | ADC_CR_JADSTART);
    }
    if ((value & ADC_CR_ADSTP) != 0U) {
        Word(kCr) &= ~ADC_CR_ADSTART;
    }
    if ((value & ADC_CR_JADSTP) != 0U) {
        Word(kCr) &= ~ADC_CR_JADSTART;
    }
}

AdcCommonModel::AdcCommonModel() : StorageModel(sizeof(ADC_Common_TypeDef)) {}

void AdcCommonModel::Write(uint32_t offset, uint32_t value)
{
    if (offset == kCommonCcr && ((Peek(offset) ^ value) & kCcrClockFields) != 0U &&
        adc_ != nullptr && adc_->Enabled()) {
        sim::BreakRule(ADC12_COMMON_BASE + offset, "ADC12 CCR",
                       "CKMODE or PRESC changed while the ADC is enabled (the ADC clock is "
                       "configured only with ADEN = 0)");
    }
    StorageModel::Write(offset, value);
}

}  // namespace sim
