#include "models/adc1_injected.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "model_events.h"
#include "platform/registers.h"
#include "sim/plant.h"
#include "wide_int.h"

namespace sim {

namespace {

constexpr uint32_t kIsr = offsetof(ADC_TypeDef, ISR);
constexpr uint32_t kCr = offsetof(ADC_TypeDef, CR);
constexpr uint32_t kSmpr1 = offsetof(ADC_TypeDef, SMPR1);
constexpr uint32_t kSmpr2 = offsetof(ADC_TypeDef, SMPR2);
constexpr uint32_t kJsqr = offsetof(ADC_TypeDef, JSQR);
constexpr uint32_t kJdr1 = offsetof(ADC_TypeDef, JDR1);
constexpr uint32_t kJdr4 = offsetof(ADC_TypeDef, JDR4);
constexpr uint32_t kJextenRising = 1U;
constexpr uint32_t kJextenFalling = 2U;
// Sampling times of the SMPR codes and the 12-bit conversion, in half ADC clock cycles.
constexpr uint64_t kSamplingHalfCycles[8] = {5, 13, 25, 49, 95, 185, 495, 1281};
constexpr uint64_t kConversionHalfCycles = 25;
constexpr uint32_t kRankShift[4] = {ADC_JSQR_JSQ1_Pos, ADC_JSQR_JSQ2_Pos, ADC_JSQR_JSQ3_Pos,
                                    ADC_JSQR_JSQ4_Pos};
constexpr uint16_t kMidScale = 2048U;
constexpr uint16_t kFullScale = 4095U;

}  // namespace

Adc1Model::Adc1Model(const RccModel& rcc, const StorageModel& common, BoardFaults* const& faults)
    : AdcModel(rcc, common, faults), faults_(faults)
{
    for (uint32_t offset = kJdr1; offset <= kJdr4; offset += 4U) {
        SetWritableBits(offset, 0U);
    }
}

void Adc1Model::Reset()
{
    AdcModel::Reset();
    Changed(kEveryRegister);
    converting_ = false;
    ++sequence_generation_;
    TellTriggers();
}

bool Adc1Model::HearsFalling(uint32_t jextsel) const
{
    const uint32_t jsqr = Word(kJsqr);
    const uint32_t jexten = (jsqr & ADC_JSQR_JEXTEN_Msk) >> ADC_JSQR_JEXTEN_Pos;
    const uint32_t selected = (jsqr & ADC_JSQR_JEXTSEL_Msk) >> ADC_JSQR_JEXTSEL_Pos;
    return selected == jextsel && (jexten & kJextenFalling) != 0U;
}

void Adc1Model::ConnectInjectedTrigger(uint32_t jextsel, TriggerLine& line)
{
    const std::size_t listener =
        line.Subscribe([this, jextsel](bool rising) { OnTrigger(jextsel, rising); },
                       [this, jextsel] { return HearsFalling(jextsel); });
    triggers_.push_back(WiredTrigger{jextsel, &line, listener});
}

void Adc1Model::TellTriggers()
{
    for (const WiredTrigger& wired : triggers_) {
        wired.line->HearFalling(wired.listener);
    }
}

Ticks Adc1Model::HalfCycles(uint64_t half_cycles, uint64_t clock_hz)
{
    return MulDivUp(half_cycles, kTicksPerSecond, 2U * clock_hz);
}

void Adc1Model::Write(uint32_t offset, uint32_t value)
{
    if (offset == kIsr) {
        AdcModel::Write(offset, value);  // the flags the program clears at every sequence
        return;
    }
    Changed(offset);
    if (offset == kJsqr) {
        // While a sequence runs, and a hardware trigger under the fault, the write is
        // checked but not taken.
        const bool hardware = ((value & ADC_JSQR_JEXTEN_Msk) != 0U);
        if ((Word(kCr) & ADC_CR_JADSTART) != 0U || (hardware && faults_->adc_config_fail)) {
            CheckWrite(offset, value);
            return;
        }
        AdcModel::Write(offset, value);  // checked and stored
        TellTriggers();
        return;
    }
    if (offset != kCr) {
        AdcModel::Write(offset, value);
        return;
    }
    const bool was_started = (Word(kCr) & ADC_CR_JADSTART) != 0U;
    AdcModel::Write(offset, value);
    const bool started = (Word(kCr) & ADC_CR_JADSTART) != 0U;
    if (was_started && !started) {
        // JADSTP or ADDIS: the sequence in progress is abandoned.
        converting_ = false;
        ++sequence_generation_;
    } else if (!was_started && started && (Word(kJsqr) & ADC_JSQR_JEXTEN_Msk) == 0U) {
        StartSequence();
    }
}

void Adc1Model::OnTrigger(uint32_t jextsel, bool rising)
{
    // A trigger that comes while a sequence converts is ignored: asked first, as the
    // cheapest.
    if (converting_ || !Ready()) {
        return;
    }
    const uint32_t jsqr = Word(kJsqr);
    const uint32_t jexten = (jsqr & ADC_JSQR_JEXTEN_Msk) >> ADC_JSQR_JEXTEN_Pos;
    const uint32_t selected = (jsqr & ADC_JSQR_JEXTSEL_Msk) >> ADC_JSQR_JEXTSEL_Pos;
    const bool edge = rising ? (jexten & kJextenRising) != 0U : (jexten & kJextenFalling) != 0U;
    if (edge && selected == jextsel &&
        (Word(kCr) & (ADC_CR_ADEN | ADC_CR_JADSTART)) == (ADC_CR_ADEN | ADC_CR_JADSTART) &&
        IsClocked()) {
        StartSequence();
    }
}

void Adc1Model::Changed(uint32_t offset)
{
    // The layout follows JSQR's ranks and the sampling times of SMPR1 and SMPR2.
    if (offset == kJsqr || offset == kSmpr1 || offset == kSmpr2 || offset == kEveryRegister) {
        layout_.Drop();
    }
}

Adc1Model::Layout Adc1Model::LayOutSequence(uint64_t clock_hz) const
{
    const uint32_t jsqr = Word(kJsqr);
    const uint32_t smpr1 = Word(kSmpr1);
    const uint32_t smpr2 = Word(kSmpr2);
    Layout layout{};
    layout.ranks = ((jsqr & ADC_JSQR_JL_Msk) >> ADC_JSQR_JL_Pos) + 1U;
    uint64_t half_cycles = 0U;
    for (uint32_t rank = 0U; rank < layout.ranks; ++rank) {
        const uint32_t channel = (jsqr >> kRankShift[rank]) & 0x1FU;
        const uint32_t smpr = channel < ADC_SMPR1_CHANNELS ? smpr1 : smpr2;
        const uint32_t shift =
            ADC_SMPR_SMP_Width *
            (channel < ADC_SMPR1_CHANNELS ? channel : channel - ADC_SMPR1_CHANNELS);
        half_cycles += kSamplingHalfCycles[(smpr >> shift) & ADC_SMPR_SMP_Msk];
        layout.channel[rank] = channel;
        layout.sampled_after[rank] = HalfCycles(half_cycles, clock_hz);
        half_cycles += kConversionHalfCycles;
    }
    layout.ends_after = HalfCycles(half_cycles, clock_hz);
    return layout;
}

void Adc1Model::StartSequence()
{
    const uint64_t clock_hz = ClockHz();  // the clock holds while the sequence is set out
    if (clock_hz == 0U || !Ready()) {
        return;
    }
    converting_ = true;
    const uint64_t generation = ++sequence_generation_;
    if (faults_->adc_stall) {
        return;  // the sequence never ends
    }
    const Layout& layout = SequenceLayout(clock_hz);
    const Ticks start = Now();
    sequence_start_ = start;
    // One event at the end of the sequence: the program waits for JEOS, and the plant
    // answers for each rank's past sampling instant exactly, so one look at the end
    // gives what a look at the end of each rank would have.
    ScheduleModelEvent(*this, start + layout.ends_after, [this, generation] {
        if (generation != sequence_generation_) {
            return;
        }
        Plant* plant = CurrentPlant();
        const Layout& sequence = layout_.Held();
        for (uint32_t rank = 0U; rank < sequence.ranks; ++rank) {
            const uint16_t reading =
                plant != nullptr ? plant->AdcReading(sequence.channel[rank],
                                                     sequence_start_ + sequence.sampled_after[rank])
                                 : kMidScale;
            Word(kJdr1 + 4U * rank) = std::min(reading, kFullScale);
        }
        Word(kIsr) |= ADC_ISR_JEOC | ADC_ISR_JEOS;
        converting_ = false;
        // A software-started sequence ends its JADSTART.
        if ((Word(kJsqr) & ADC_JSQR_JEXTEN_Msk) == 0U) {
            Word(kCr) &= ~ADC_CR_JADSTART;
        }
    });
}

}  // namespace sim
