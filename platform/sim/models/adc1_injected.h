// ADC1 with its injected group: the calibration, enable and ready of AdcModel, and the
// injected sequence of up to four ranks, started by software or by an edge of the trigger
// line JSQR's JEXTSEL selects (TIM1's TRGO, code 0, on this board) while JADSTART is set,
// once the ADC has reported ready. Each rank samples its
// channel for the channel's sampling time and converts for 12.5 cycles of the ADC clock;
// when the last rank's conversion ends, every JDRn holds the plant's reading for the end
// of its rank's sampling, and JEOC and JEOS are set (the firmware waits for JEOS only). A trigger
// that comes while a sequence converts is ignored. JSQR takes writes only while JADSTART is clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kept.h"
#include "models/adc_setup.h"
#include "sim/board.h"
#include "trigger_line.h"

namespace sim {

class Adc1Model : public AdcModel {
public:
    Adc1Model(const RccModel& rcc, const StorageModel& common, BoardFaults* const& faults);

    void Reset() override;
    void Write(uint32_t offset, uint32_t value) override;

    // Wires `line` to the injected group's trigger input `jextsel`: the ADC listens to its
    // edges and tells it, after every write of JSQR and every reset, whether it acts on
    // its falling edges.
    void ConnectInjectedTrigger(uint32_t jextsel, TriggerLine& line);

private:
    // An edge of the line wired to `jextsel`.
    void OnTrigger(uint32_t jextsel, bool rising);
    // Whether a falling edge at `jextsel` can start a sequence: JSQR selects it.
    bool HearsFalling(uint32_t jextsel) const;
    // Tells each line wired to it whether it acts on its falling edges.
    void TellTriggers();
    void StartSequence();
    // `half_cycles` of the ADC clock at `clock_hz`, in ticks, rounded up.
    static Ticks HalfCycles(uint64_t half_cycles, uint64_t clock_hz);

    BoardFaults* const& faults_;
    struct WiredTrigger {
        uint32_t jextsel;
        TriggerLine* line;
        std::size_t listener;  // the ADC's number on the line
    };
    std::vector<WiredTrigger> triggers_;
    bool converting_ = false;
    // When the sequence converting started; it is set out as layout_ says, which only a
    // new start lays out again, and a new start drops the sequence's end.
    Ticks sequence_start_ = 0;
    uint64_t sequence_generation_ = 0;
    // The sequence as JSQR, the sampling times and the clock set it out, from its start:
    // kept for the clock it was laid out at; a write of JSQR or SMPRx and a reset drop it
    // (Changed).
    struct Layout {
        uint32_t ranks;
        uint32_t channel[4];
        Ticks sampled_after[4];
        Ticks ends_after;
        bool operator==(const Layout&) const = default;
    };
    const Layout& SequenceLayout(uint64_t clock_hz)
    {
        return layout_.Get(clock_hz, [this, clock_hz] { return LayOutSequence(clock_hz); });
    }
    [[gnu::noinline]] Layout LayOutSequence(uint64_t clock_hz) const;
    // Every write that may change the layout's inputs comes here, and the reset
    // (kEveryRegister).
    void Changed(uint32_t offset);
    KeptFor<uint64_t, Layout> layout_{"ADC1 injected sequence layout"};
};

}  // namespace sim
