// An advanced-control timer (TIM1, the power stage's; TIM8 is another instance), built
// from its instance record: its name, base address, clock enable and pins.
//
// The counter is computed from virtual time: up, down or centre-aligned at the kernel
// clock / (PSC + 1), blocked while ARR is 0. An event at each overflow and underflow
// runs the repetition counter and the update event (UIF, unless UDIS; PSC, ARR when
// buffered, RCR, the buffered compare values and the buffered dead time take effect),
// and an event at each point where TRGO may change reports its edges. OCxREF follows
// the PWM and forced modes; the gate outputs follow MOE, the CCER enables and the pins'
// alternate functions. The break input comes from its pin through its digital filter:
// it clears MOE, sets BIF, and sets BIF again after every clear while it lasts.
// The plant is told the bridge's state at every update event and gating change, a gate
// pin driven high as a plain output included. TRGO is a trigger line the models that
// start on it (ADC1's injected group) subscribe to.
//
// The lock levels hold the fields they freeze in BDTR, CR2, CCER, CCMRx and DTR2 until
// reset. A read of BDTR right after a write that changed BKE or BKP gives the bits' old
// value (a write to them takes effect one APB clock later). The board reports a flag lost
// to a read-modify-write of SR, a write to a locked field, that early read of BDTR, a
// switch to center-aligned mode while counting, DIR and CMS changed in one write, DTAE
// changed while counting, and a compare in PWM mode without its preload while counting
// (outside one-pulse mode).
//
// Not modelled: the capture/compare flags and the match modes of OCxREF (the firmware
// uses neither), break 2, the slave mode controller, the lock of AF1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kept.h"
#include "model.h"
#include "models/gpio.h"
#include "models/rcc.h"
#include "sim/board.h"
#include "sim/plant.h"
#include "trigger_line.h"
#include "wide_int.h"

namespace sim {

// The pins the board wires to the timer's gate outputs (CH1..CH3, CH1N..CH3N) and its
// break input.
struct AdvancedTimerPins {
    WiredPin high[3];
    WiredPin low[3];
    WiredPin break_in;
};

// One timer of the chip: its name in the rules it reports ("TIM1"), its base address, its
// clock enable in RCC, and the pins the board wires to it.
struct AdvancedTimerInstance {
    const char* name;
    uint32_t base;
    uint32_t enable_offset;  // of the RCC register that holds its enable bit
    uint32_t enable_bit;
    AdvancedTimerPins pins;
};

class AdvancedTimerModel : public StorageModel {
public:
    AdvancedTimerModel(const RccModel& rcc, const AdvancedTimerInstance& instance,
                       BoardFaults* const& faults);

    void Reset() override;
    uint32_t Read(uint32_t offset) override;
    void Write(uint32_t offset, uint32_t value) override;
    bool IsPollable(uint32_t offset) const override;
    bool IsClocked() const override;

    // The kernel clock may have changed: the count goes on from where it is.
    void ClocksChanged();
    // A gate pin or the break input changed mode or level.
    void PinsChanged();
    // A system break (the clock security system's, which reaches the break unfiltered):
    // with BKE set, MOE clears at once and BIF and SBIF are set.
    void SystemBreak();
    // TRGO, which tells its listeners each edge (rising: true); its falling edges need no
    // event and are not told while no listener acts on them.
    TriggerLine& Trgo() { return trgo_; }
    // The bridge as the timer commands it now.
    PwmState Pwm() const;
    // Tells the plant the present state, changed or not.
    void ReportPwm();

private:
    // Whether a listener of TRGO acts on its falling edges (see Trgo).
    void SetTrgoFallingHeard(bool heard);
    // The rule `rule` broken at the register `reg` ("SR") at `offset`.
    void Report(uint32_t offset, const char* reg, const std::string& rule) const;
    struct Count {
        uint32_t cnt;
        bool down;
    };

    bool CenterAligned() const;
    uint64_t Period() const;  // counter ticks of one full period
    uint64_t TimerHz() const;
    TickRate CounterRate() const;      // base ticks per counter tick
    uint64_t IndexAt(Ticks at) const;  // counter ticks since the anchor
    // IndexAt(Now()), kept for the instant and the anchor it was found at.
    uint64_t IndexNow() const
    {
        const Ticks now = Now();
        return index_now_.Get(IndexKey{now, restarts_}, [this, now] { return FindIndexNow(now); });
    }
    [[gnu::noinline]] uint64_t FindIndexNow(Ticks now) const;
    Ticks TimeOfIndex(uint64_t n) const;  // when the counter reached index n
    uint64_t PhaseOfIndex(uint64_t n) const;
    // The count at `phase` while the counter counts (its course is the last restart's).
    Count CountOfPhase(uint64_t phase) const
    {
        if (course_.center) {
            return phase < arr_ ? Count{static_cast<uint32_t>(phase), false}
                                : Count{static_cast<uint32_t>(2ULL * arr_ - phase), true};
        }
        return course_.down ? Count{static_cast<uint32_t>(arr_ - phase), true}
                            : Count{static_cast<uint32_t>(phase), false};
    }
    uint64_t PhaseOfCount(Count count) const;
    Count CurrentCount() const;
    // Continues from `count` at the present rate: from `at` when it starts now, else
    // from the start of the counter tick in progress, so the tick grid is kept.
    void Restart(Count count, Ticks at);
    // Counter ticks between the over- and underflows: half a period centre-aligned.
    uint64_t WrapSpacing() const;
    // Counts the repetition counter down for the over- and underflows passed up to
    // counter index n, of phase `phase`, that had no event of their own.
    void CountWrapsTo(uint64_t n, uint64_t phase)
    {
        if (counting_ && n > wraps_counted_) {
            CountWrapsPassed(n, phase);
        }
    }
    void CountWrapsPassed(uint64_t n, uint64_t phase);  // n is past wraps_counted_
    void CountWrapsToNow();
    // The phases in a period where the TRGO source's compare may switch its OCxREF, each
    // kept only where that edge is heard (dropped where what they come from changes, see
    // Changed).
    struct TrgoPoints {
        std::size_t count;
        uint64_t phase[2];
        bool operator==(const TrgoPoints&) const = default;
    };
    // The steps found with the points: from a point whose phase and repetition counter
    // make `from` (StepKey), the next point is `ahead` counter ticks on, at phase `to`,
    // past `wraps` over- and underflows without an event; `falls`: TRGO's source is
    // inactive just before it and its falling edge unheard; `level`: the source's level at
    // it. A steady period goes from point to point without the search. Each is kept for
    // its `from` and the build of the points it was found with.
    struct Step {
        bool falls;
        bool level;
        uint64_t ahead;
        uint64_t to;
        uint64_t wraps;
        bool operator==(const Step&) const = default;
    };
    struct StepFrom {
        uint64_t from;
        uint64_t points_build;
        bool operator==(const StepFrom&) const = default;
    };
    static uint64_t StepKey(uint64_t phase, uint32_t rep)
    {
        return phase | (static_cast<uint64_t>(rep) << 32U);  // a phase is below 2^17
    }
    [[gnu::noinline]] TrgoPoints FindTrgoPoints() const;
    void ScheduleNext();
    // The same from counter index n, of phase `phase`, whose wraps are counted.
    void ScheduleFrom(uint64_t n, uint64_t phase);
    Step FindStep(const TrgoPoints& points, uint64_t phase) const;
    void OnPoint(uint64_t generation);
    void OverOrUnderflow();
    void UpdateEvent(bool from_ug);
    // The update event with a new prescaler or top: the counter restarts from its count.
    [[gnu::noinline]] void UpdateTimeBase(uint32_t cr1, uint32_t psc, uint32_t arr, bool from_ug);
    // What every update event takes: the buffered compares and dead time, UIF, AOE and
    // TRGO's pulse.
    void TakeUpdate(uint32_t cr1, bool from_ug);
    void GenerateUpdate();

    uint32_t OcMode(unsigned channel) const;  // the four-bit OCxM code
    static bool OcRefOfMode(uint32_t mode, uint32_t ccr, Count count);
    bool OcRef(unsigned channel, Count count) const;
    bool TrgoLevel() const;
    // The level at `count` of what TRGO follows, decoded once (see TrgoSource).
    bool TrgoLevelAt(Count count) const
    {
        const TrgoSource& source = Source();
        return source.from_compare ? OcRefOfMode(source.mode, ccr_[source.channel], count)
                                   : source.from_enable && Enabled();
    }
    bool Enabled() const;  // CEN
    void FollowTrgo();
    void FollowTrgoAt(Count count);    // the same with the count now known
    void FollowTrgoLevel(bool level);  // and with the level
    void PulseTrgo();

    bool BreakInputActive() const;
    Ticks BreakFilterTicks() const;
    void EvaluateBreak();
    void EnterBreak();

    void ReportIfChanged();
    // Pwm() written in place.
    void WritePwm(PwmState& state) const;
    // The value a BDTR write leaves, with the fields its lock freezes kept.
    uint32_t LockedBdtr(uint32_t value);
    // (The rules' checks below are out of line: the hot paths of Read and Write stay lean.)
    // The same for CR2, CCER, CCMRx and DTR2, whose fields BDTR's lock level freezes.
    [[gnu::noinline]] uint32_t LockedWrite(uint32_t offset, uint32_t value);
    // `value` with the bits of `frozen` kept as the register holds them; a write that
    // would change one is reported, with why the lock at `level` froze it.
    uint32_t KeepFrozen(uint32_t offset, const char* reg, uint32_t value, uint32_t frozen,
                        uint32_t level, const char* why);
    // The rules of a CR1 write of `value` over `before` that changes CMS, the count at it
    // `count`.
    [[gnu::noinline]] void CheckModeChange(uint32_t before, Count count, uint32_t value);
    // Tells each channel that came to PWM mode without its preload while counting.
    [[gnu::noinline]] void CheckComparePreloads();
    // A read of BDTR after a write that changed a bit whose write takes effect later.
    [[gnu::noinline]] uint32_t ReadBdtrAfterDelayedWrite();

    const RccModel& rcc_;
    const AdvancedTimerInstance instance_;
    const AdvancedTimerPins& pins_ = instance_.pins;
    BoardFaults* const& faults_;
    TriggerLine trgo_;

    // Registers in effect (the buffered ones are in the words until an update).
    uint32_t psc_ = 0;
    uint32_t arr_ = 0;
    uint32_t ccr_[4] = {0, 0, 0, 0};
    uint32_t dtg_ = 0;
    uint32_t rep_ = 0;

    bool counting_ = false;
    TickRate rate_{};
    // The mode and top the counter runs with, from its last restart: while it counts they
    // change only with a restart.
    struct Course {
        bool center;
        bool down;  // edge-aligned: DIR
        uint64_t period;
        uint64_t wrap_spacing;
    };
    Course course_{false, false, 1U, 1U};
    Ticks anchor_time_ = 0;
    uint64_t anchor_phase_ = 0;
    Count frozen_{0, false};
    uint64_t generation_ = 0;
    uint64_t restarts_ = 0;  // counter restarts and resets: an anchor kept is still good
    uint64_t next_index_ = 0;
    // The over- and underflows without an event between the index the next point was
    // scheduled from, up to which the wraps are counted, and the point: while the point
    // holds, nothing else counts them.
    uint64_t wraps_to_next_ = 0;
    bool falls_before_next_ = false;  // the step's `falls`
    bool level_at_next_ = false;      // and `level`
    uint64_t wraps_counted_ = 0;      // the counter index up to which rep_ has counted
    uint64_t wraps_phase_ = 0;        // and its phase
    struct IndexKey {
        Ticks at;
        uint64_t restarts;
        bool operator==(const IndexKey&) const = default;
    };
    mutable KeptFor<IndexKey, uint64_t> index_now_{"timer counter index"};
    // The phase of next_index_ (index 0 until a point is scheduled), found without a
    // division as it is scheduled.
    uint64_t next_phase_ = 0;
    Kept<TrgoPoints> trgo_points_{"timer TRGO points"};
    KeptFor<StepFrom, Step> steps_[2] = {KeptFor<StepFrom, Step>{"timer TRGO step"},
                                         KeptFor<StepFrom, Step>{"timer TRGO step"}};
    unsigned last_step_ = 0U;
    // What TRGO follows: CR2's MMS and, for a compare, its channel's OCxM code; built
    // again where CR2 or CCMRx is written (Changed).
    struct TrgoSource {
        bool from_compare;  // an OCxREF: `channel`'s, with its OCxM code `mode`
        bool from_enable;   // CEN; the reset and update sources pulse
        bool from_update;   // pulses at each update event
        unsigned channel;
        uint32_t mode;
        bool operator==(const TrgoSource&) const = default;
    };
    [[gnu::noinline]] TrgoSource DecodeTrgoSource() const;
    const TrgoSource& Source() const
    {
        return trgo_source_.Checked([this] { return DecodeTrgoSource(); });
    }
    Kept<TrgoSource> trgo_source_{"timer TRGO source"};

    bool trgo_level_ = false;
    bool trgo_falling_heard_ = true;
    uint32_t sr_seen_ = 0U;         // SR as the program last read it
    uint64_t sr_read_access_ = 0U;  // the program's access count at that read
    bool bdtr_written_ = false;     // LOCK has had its one write
    // The last write of BDTR that changed a bit taking effect one APB clock later: the
    // program's access count at it and those bits before it, until BDTR is next read.
    bool bdtr_delay_pending_ = false;
    uint64_t bdtr_delay_access_ = 0U;
    uint32_t bdtr_delayed_before_ = 0U;
    uint32_t pwm_unbuffered_told_ = 0U;  // channels told in PWM mode without preload
    bool break_input_ = false;           // the input before the filter
    bool break_active_ = false;          // after the filter
    uint64_t break_generation_ = 0;

    bool reported_ = false;
    PwmState last_{};
    // What the gate pins are, kept from one change of the pins to the next: every update
    // event reports the bridge.
    struct GatePins {
        bool in_timer_mode_high[3];
        bool in_timer_mode_low[3];
        bool high_gpio_on[3];
        bool low_gpio_on[3];
        bool operator==(const GatePins&) const = default;
    };
    GatePins FreshGates() const;
    const GatePins& Gates() const
    {
        return gates_.Get([this] { return FreshGates(); });
    }
    mutable Kept<GatePins> gates_{"timer gate pins"};

    // The changes of the kept values' inputs, for Changed.
    enum class Change : uint8_t {
        kReset,
        kRegister,    // a write of the register at `offset` (CR1: CKD changed)
        kSource,      // CR2 or CCMRx written: what TRGO follows
        kCompare,     // the compare in effect of channel `offset` changed
        kTrgoHeard,   // whether a listener acts on TRGO's falling edges
        kRestart,     // the counter restarts: its course, rate or whether it counts
        kDeadTime,    // a preloaded DTG came into effect with another value
        kMainOutput,  // MOE set or cleared by the timer itself
        kPins,        // a gate pin or the break input
    };
    // The one place that says which change drops which kept value.
    void Changed(Change change, uint32_t offset = 0U);
    // How a channel's high-side fraction follows from its compare.
    enum class FractionRule : uint8_t { kFixed, kCompare, kCompareInverted, kReference };
    // The bridge as the registers other than the compares make it, kept from one report
    // to the next while none of what it comes from changes (the counter's course, PSC,
    // ARR, the dead time, CR1's CMS and CKD, BDTR, CCER, CCMRx, the clock, the gate
    // pins): an update event's report then works out only the compares.
    struct Bridge {
        PwmState state;  // without the time, the compares and the fractions
        double span;
        FractionRule rule[3];
        bool fixed_active[3];
        bool polarity_inverted[3];
        bool operator==(const Bridge&) const = default;
    };
    const Bridge& CurrentBridge() const
    {
        return bridge_.Get([this] { return BuildBridge(); });
    }
    [[gnu::noinline]] Bridge BuildBridge() const;
    // The fraction of channel k's high side under `bridge` with the compare in effect.
    double HighFraction(const Bridge& bridge, unsigned k) const;
    mutable Kept<Bridge> bridge_{"timer bridge"};
    // The bridge build the last report holds: while that one is in effect, a report works
    // out only the time and the compares that changed.
    uint64_t reported_build_ = 0;
};

}  // namespace sim
