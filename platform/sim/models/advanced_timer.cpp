#include "models/advanced_timer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "chip_rules.h"
#include "model_events.h"
#include "platform/registers.h"
#include "wide_int.h"

namespace sim {

namespace {

constexpr uint32_t kCr1 = offsetof(TIM_TypeDef, CR1);
constexpr uint32_t kCr2 = offsetof(TIM_TypeDef, CR2);
constexpr uint32_t kSr = offsetof(TIM_TypeDef, SR);
constexpr uint32_t kEgr = offsetof(TIM_TypeDef, EGR);
constexpr uint32_t kCcmr1 = offsetof(TIM_TypeDef, CCMR1);
constexpr uint32_t kCcmr2 = offsetof(TIM_TypeDef, CCMR2);
constexpr uint32_t kCcer = offsetof(TIM_TypeDef, CCER);
constexpr uint32_t kCnt = offsetof(TIM_TypeDef, CNT);
constexpr uint32_t kPsc = offsetof(TIM_TypeDef, PSC);
constexpr uint32_t kArr = offsetof(TIM_TypeDef, ARR);
constexpr uint32_t kRcr = offsetof(TIM_TypeDef, RCR);
constexpr uint32_t kCcr1 = offsetof(TIM_TypeDef, CCR1);
constexpr uint32_t kCcr4 = offsetof(TIM_TypeDef, CCR4);
constexpr uint32_t kBdtr = offsetof(TIM_TypeDef, BDTR);
constexpr uint32_t kDtr2 = offsetof(TIM_TypeDef, DTR2);
constexpr uint32_t kAf1 = offsetof(TIM_TypeDef, AF1);

constexpr uint32_t k16Bits = 0xFFFFU;

// Fields a lock level freezes until the next reset. Level 1: in BDTR the dead time, the
// break's enables, polarities, filters and bidirectional modes and AOE (not the disarm
// bits, not MOE); the idle states in CR2; all of DTR2. Level 2 adds OSSR and OSSI, and the
// polarities in CCER of the channels configured as outputs; level 3 the modes and
// preloads in CCMRx of those channels.
constexpr uint32_t kLockLevel1Fields =
    TIM_BDTR_DTG_Msk | TIM_BDTR_BKE | TIM_BDTR_BKP | TIM_BDTR_AOE | TIM_BDTR_BKF_Msk |
    TIM_BDTR_BK2F_Msk | TIM_BDTR_BK2E | TIM_BDTR_BK2P | TIM_BDTR_BKBID | TIM_BDTR_BK2BID;
constexpr uint32_t kLockLevel2Fields = kLockLevel1Fields | TIM_BDTR_OSSR | TIM_BDTR_OSSI;
constexpr uint32_t kLockedIdleStates = 0xFF00U | TIM_CR2_OIS5 | TIM_CR2_OIS6;  // OIS1..OIS4N
constexpr uint32_t kLockedDeadTime2 = TIM_DTR2_DTGF_Msk | TIM_DTR2_DTAE | TIM_DTR2_DTPE;
// The BDTR bits whose write takes effect one APB clock later.
constexpr uint32_t kBdtrDelayedFields = TIM_BDTR_BKE | TIM_BDTR_BKP | TIM_BDTR_BKBID |
                                        TIM_BDTR_BKDSRM | TIM_BDTR_BK2E | TIM_BDTR_BK2P |
                                        TIM_BDTR_BK2BID | TIM_BDTR_BK2DSRM;
constexpr unsigned kChannels = 4U;

// OCxM codes (the four bits joined) of the modes OCxREF follows.
constexpr uint32_t kModeForcedInactive = 4U;
constexpr uint32_t kModeForcedActive = 5U;
constexpr uint32_t kModePwm1 = 6U;
constexpr uint32_t kModePwm2 = 7U;
// The combined and asymmetric PWM modes, PWM 1 and 2 underneath.
constexpr uint32_t kModeCombinedPwm1 = 12U;
constexpr uint32_t kModeAsymmetricPwm2 = 15U;

bool IsPwmMode(uint32_t mode)
{
    return mode == kModePwm1 || mode == kModePwm2 ||
           (mode >= kModeCombinedPwm1 && mode <= kModeAsymmetricPwm2);
}

// MMS codes of the TRGO sources followed.
constexpr uint32_t kMmsReset = 0U;
constexpr uint32_t kMmsEnable = 1U;
constexpr uint32_t kMmsUpdate = 2U;
constexpr uint32_t kMmsOc1Ref = 4U;
constexpr uint32_t kMmsOc4Ref = 7U;

// Break filter codes: sampling clock divider of fDTS (0: fCK_INT) and samples needed.
struct FilterCode {
    uint32_t dts_divider;
    uint32_t samples;
};
constexpr FilterCode kBreakFilter[16] = {{0, 0},  {0, 2},  {0, 4},  {0, 8}, {2, 6},  {2, 8},
                                         {4, 6},  {4, 8},  {8, 6},  {8, 8}, {16, 5}, {16, 6},
                                         {16, 8}, {32, 5}, {32, 6}, {32, 8}};

uint32_t Field(uint32_t value, uint32_t mask, uint32_t pos)
{
    return (value & mask) >> pos;
}

// The four-bit MMS code of CR2 (bits 6:4 and 25).
uint32_t MmsCode(uint32_t cr2)
{
    return ((cr2 >> TIM_CR2_MMS_Pos) & 0x7U) | (((cr2 & TIM_CR2_MMS_3) != 0U) ? 8U : 0U);
}

// Dead time in tDTS units for a DTG code.
uint32_t DeadTimeUnits(uint32_t dtg)
{
    if ((dtg & 0x80U) == 0U) {
        return dtg;
    }
    if ((dtg & 0xC0U) == 0x80U) {
        return (64U + (dtg & 0x3FU)) * 2U;
    }
    if ((dtg & 0xE0U) == 0xC0U) {
        return (32U + (dtg & 0x1FU)) * 8U;
    }
    return (32U + (dtg & 0x1FU)) * 16U;
}

bool PinInTimerMode(const WiredPin& wired)
{
    return wired.gpio->InAlternate(wired.pin, wired.alternate);
}

bool PinDrivenHighAsGpio(const WiredPin& wired)
{
    return wired.gpio->DrivenHighAsOutput(wired.pin);
}

bool SamePwm(const PwmState& a, const PwmState& b)
{
    for (unsigned k = 0; k < 3U; ++k) {
        if (a.compare[k] != b.compare[k] || a.high_driven[k] != b.high_driven[k] ||
            a.low_driven[k] != b.low_driven[k] || a.high_fraction[k] != b.high_fraction[k] ||
            a.high_gpio_on[k] != b.high_gpio_on[k] || a.low_gpio_on[k] != b.low_gpio_on[k]) {
            return false;
        }
    }
    return a.counting == b.counting && a.period_ticks == b.period_ticks && a.arr == b.arr &&
           a.dead_time_s == b.dead_time_s;
}

// x % m for an x that is nearly always below 2m: a subtraction instead of a division.
uint64_t ModNear(uint64_t x, uint64_t m)
{
    if (x < m) {
        return x;
    }
    const uint64_t once = x - m;
    return once < m ? once : once % m;
}

// x / m for an x that is nearly always below 2m: compares instead of a division.
uint64_t DivNear(uint64_t x, uint64_t m)
{
    if (x < m) {
        return 0U;
    }
    return x - m < m ? 1U : x / m;
}

}  // namespace

AdvancedTimerModel::AdvancedTimerModel(const RccModel& rcc, const AdvancedTimerInstance& instance,
                                       BoardFaults* const& faults)
    : StorageModel(sizeof(TIM_TypeDef)), rcc_(rcc), instance_(instance), faults_(faults)
{
    trgo_.SetHeardListener([this](bool heard) { SetTrgoFallingHeard(heard); });
}

void AdvancedTimerModel::Report(uint32_t offset, const char* reg, const std::string& rule) const
{
    BreakRule(instance_.base + offset, (std::string(instance_.name) + " " + reg).c_str(), rule);
}

void AdvancedTimerModel::Reset()
{
    StorageModel::Reset();
    psc_ = 0U;
    arr_ = 0U;
    std::fill(std::begin(ccr_), std::end(ccr_), 0U);
    dtg_ = 0U;
    rep_ = 0U;
    counting_ = false;
    rate_ = TickRate{};
    anchor_time_ = Now();
    anchor_phase_ = 0U;
    next_index_ = 0U;
    next_phase_ = 0U;
    wraps_to_next_ = 0U;
    falls_before_next_ = false;
    level_at_next_ = false;
    frozen_ = Count{0U, false};
    ++generation_;
    ++restarts_;
    wraps_counted_ = 0U;
    wraps_phase_ = 0U;
    trgo_level_ = false;
    sr_seen_ = 0U;
    sr_read_access_ = 0U;
    bdtr_written_ = false;
    bdtr_delay_pending_ = false;
    pwm_unbuffered_told_ = 0U;
    break_input_ = false;
    break_active_ = false;
    ++break_generation_;
    reported_ = false;
    last_ = PwmState{};
    Changed(Change::kReset);
}

void AdvancedTimerModel::Changed(Change change, uint32_t offset)
{
    // The counter index is kept for its instant and the last restart, the steps for their
    // start and the points' build: neither is dropped. The rest:
    //   TRGO points  a new TRGO source, a compare of its channel that changed, a restart
    //                (the top, the course), whether TRGO's falling edges are heard
    //   TRGO source  built again at once where CR2 (MMS) or CCMRx (OCxM) is written and
    //                at the reset (TRGO's level is looked at in every point's step)
    //   bridge       every register write but SR, the compares and CR1's fields other
    //                than CKD; a restart (which a new mode, top or prescaler, a new clock
    //                and every reset make), a new dead time, MOE set or cleared by the
    //                timer, the pins
    //   gate pins    the pins, the reset
    switch (change) {
        case Change::kReset:
            trgo_source_.Keep(DecodeTrgoSource());
            gates_.Drop();
            return;
        case Change::kSource:
            trgo_source_.Keep(DecodeTrgoSource());
            trgo_points_.Drop();
            return;
        case Change::kCompare:
            if (Source().from_compare && Source().channel == offset) {
                trgo_points_.Drop();
            }
            return;
        case Change::kTrgoHeard:
            trgo_points_.Drop();
            return;
        case Change::kRegister:
            if (offset != kSr && !(offset >= kCcr1 && offset <= kCcr4)) {
                bridge_.Drop();
            }
            return;
        case Change::kRestart:
            trgo_points_.Drop();
            bridge_.Drop();
            return;
        case Change::kDeadTime:
        case Change::kMainOutput:
            bridge_.Drop();
            return;
        case Change::kPins:
            gates_.Drop();
            bridge_.Drop();
            return;
    }
}

bool AdvancedTimerModel::IsPollable(uint32_t offset) const
{
    return offset == kSr;
}

bool AdvancedTimerModel::IsClocked() const
{
    return rcc_.Enabled(instance_.enable_offset, instance_.enable_bit);
}

void AdvancedTimerModel::SetTrgoFallingHeard(bool heard)
{
    if (heard == trgo_falling_heard_) {
        return;
    }
    // A falling edge passed unheard is taken as it came: silently.
    if (counting_ && trgo_level_ && !TrgoLevel()) {
        trgo_level_ = false;
    }
    trgo_falling_heard_ = heard;
    Changed(Change::kTrgoHeard);
    if (counting_) {
        ++generation_;
        ScheduleNext();
    }
}

// ---- the counter -------------------------------------------------------------------

bool AdvancedTimerModel::CenterAligned() const
{
    return (Word(kCr1) & TIM_CR1_CMS_Msk) != 0U;
}

uint64_t AdvancedTimerModel::Period() const
{
    return CenterAligned() ? 2ULL * arr_ : arr_ + 1ULL;
}

uint64_t AdvancedTimerModel::TimerHz() const
{
    // The timer kernel clock is PCLK2, or twice PCLK2 when APB2 is divided.
    const ClockFrequencies& clocks = rcc_.Clocks();
    if (clocks.pclk2_hz == 0U) {
        return 0U;
    }
    return clocks.pclk2_hz == clocks.hclk_hz ? clocks.pclk2_hz : 2ULL * clocks.pclk2_hz;
}

TickRate AdvancedTimerModel::CounterRate() const
{
    const uint64_t hz = TimerHz();
    return TickRate::Of((psc_ + 1ULL) * kTicksPerSecond, hz != 0U ? hz : 1U);
}

uint64_t AdvancedTimerModel::IndexAt(Ticks at) const
{
    return rate_.Steps(at - anchor_time_);
}

uint64_t AdvancedTimerModel::FindIndexNow(Ticks now) const
{
    return IndexAt(now);
}

Ticks AdvancedTimerModel::TimeOfIndex(uint64_t n) const
{
    return anchor_time_ + rate_.TicksOf(n);
}

uint64_t AdvancedTimerModel::PhaseOfIndex(uint64_t n) const
{
    if (n == next_index_) {
        return next_phase_;  // the next point's, as the usual look at a point asks
    }
    return (anchor_phase_ + n) % course_.period;
}

uint64_t AdvancedTimerModel::PhaseOfCount(Count count) const
{
    const uint64_t cnt = std::min<uint64_t>(count.cnt, arr_);
    if (CenterAligned()) {
        return (count.down && cnt != 0U) ? 2ULL * arr_ - cnt : cnt;
    }
    return ((Word(kCr1) & TIM_CR1_DIR) != 0U) ? arr_ - cnt : cnt;
}

AdvancedTimerModel::Count AdvancedTimerModel::CurrentCount() const
{
    if (!counting_) {
        return frozen_;
    }
    return CountOfPhase(PhaseOfIndex(IndexNow()));
}

void AdvancedTimerModel::Restart(Count count, Ticks at)
{
    ++generation_;
    ++restarts_;
    // The direction follows the mode: DIR when edge-aligned; centre-aligned, up from 0
    // and down from the top.
    if (!CenterAligned()) {
        count.down = (Word(kCr1) & TIM_CR1_DIR) != 0U;
    } else if (count.cnt == 0U) {
        count.down = false;
    } else if (count.cnt >= arr_) {
        count.down = true;
    }
    Changed(Change::kRestart);
    const bool was_counting = counting_;
    const Ticks tick_start = was_counting ? TimeOfIndex(IndexAt(at)) : at;
    counting_ = (Word(kCr1) & TIM_CR1_CEN) != 0U && arr_ != 0U && TimerHz() != 0U;
    frozen_ = count;
    if (!counting_) {
        return;
    }
    rate_ = CounterRate();
    course_ = Course{CenterAligned(), (Word(kCr1) & TIM_CR1_DIR) != 0U, Period(), WrapSpacing()};
    anchor_time_ = tick_start;
    anchor_phase_ = PhaseOfCount(count);
    next_index_ = 0U;  // index 0, until a point is scheduled
    next_phase_ = ModNear(anchor_phase_, course_.period);
    wraps_counted_ = 0U;  // index 0 is the count it starts from
    wraps_phase_ = next_phase_;
    ScheduleNext();
}

uint64_t AdvancedTimerModel::WrapSpacing() const
{
    return CenterAligned() ? arr_ : Period();
}

void AdvancedTimerModel::CountWrapsPassed(uint64_t n, uint64_t phase)
{
    if (rep_ != 0U) {
        // The wraps in (wraps_counted_, n], counted from the phase of wraps_counted_ (below
        // a period, which is one or two spacings) without a division.
        const uint64_t spacing = course_.wrap_spacing;
        const uint64_t passed = DivNear(wraps_phase_ + (n - wraps_counted_), spacing) -
                                (wraps_phase_ >= spacing ? 1U : 0U);
        rep_ -= static_cast<uint32_t>(std::min<uint64_t>(passed, rep_));
    }
    wraps_counted_ = n;
    wraps_phase_ = phase;
}

void AdvancedTimerModel::CountWrapsToNow()
{
    const uint64_t n = IndexNow();
    if (counting_ && n > wraps_counted_) {
        CountWrapsPassed(n, PhaseOfIndex(n));
    }
}

AdvancedTimerModel::TrgoPoints AdvancedTimerModel::FindTrgoPoints() const
{
    const TrgoSource& source = Source();
    TrgoPoints points{0U, {0U, 0U}};
    if (source.from_compare) {
        const uint64_t period = Period();
        const uint64_t ccr = std::min<uint64_t>(ccr_[source.channel], period);
        for (const uint64_t point : {ccr % period, (period - ccr) % period}) {
            // Where OCxREF goes inactive unheard, nothing happens.
            if (trgo_falling_heard_ || TrgoLevelAt(CountOfPhase(point))) {
                points.phase[points.count++] = point;
            }
        }
    }
    return points;
}

void AdvancedTimerModel::ScheduleNext()
{
    const uint64_t n = IndexNow();
    const uint64_t phase = PhaseOfIndex(n);
    CountWrapsTo(n, phase);
    ScheduleFrom(n, phase);
}

void AdvancedTimerModel::ScheduleFrom(uint64_t n, uint64_t phase)
{
    const TrgoPoints& points = trgo_points_.Get([this] { return FindTrgoPoints(); });
    const StepFrom from{StepKey(phase, rep_), trgo_points_.Builds()};
    const auto find = [this, &points, phase] { return FindStep(points, phase); };
    const Step* step = nullptr;
    for (KeptFor<StepFrom, Step>& kept : steps_) {
        if (kept.Holds(from)) {
            step = &kept.Use(find);
        }
    }
    if (step == nullptr) {
        last_step_ ^= 1U;
        step = &steps_[last_step_].Get(from, find);
    }
    next_index_ = n + step->ahead;
    next_phase_ = step->to;
    wraps_to_next_ = step->wraps;
    falls_before_next_ = step->falls;
    level_at_next_ = step->level;
    const uint64_t generation = generation_;
    ScheduleModelEvent(*this, TimeOfIndex(next_index_),
                       [this, generation] { OnPoint(generation); });
}

AdvancedTimerModel::Step AdvancedTimerModel::FindStep(const TrgoPoints& points,
                                                      uint64_t phase) const
{
    const uint64_t period = course_.period;
    // Where something may happen: the over- or underflow that updates, and where the
    // TRGO source's compare may switch its OCxREF. Centre-aligned, OCxREF switches only
    // there, so the over- and underflows that merely count the repetition counter down
    // need no event (CountWrapsTo counts them); edge-aligned, each wrap is one.
    const uint64_t spacing = course_.wrap_spacing;
    const uint64_t to_wrap = spacing - ModNear(phase, spacing);  // a period is 1 or 2 spacings
    uint64_t ahead = to_wrap + (course_.center ? static_cast<uint64_t>(rep_) * spacing : 0U);
    for (std::size_t k = 0; k < points.count; ++k) {
        const uint64_t d = ModNear(points.phase[k] + period - phase, period);
        if (d != 0U && d < ahead) {
            ahead = d;
        }
    }
    // The wraps before the point: at to_wrap and every spacing after it.
    const uint64_t wraps = ahead > to_wrap ? (ahead - to_wrap - 1U) / spacing + 1U : 0U;
    const uint64_t to = ModNear(phase + ahead, period);
    const bool falls =
        !trgo_falling_heard_ && !TrgoLevelAt(CountOfPhase(to == 0U ? period - 1U : to - 1U));
    return Step{falls, TrgoLevelAt(CountOfPhase(to)), ahead, to, wraps};
}

void AdvancedTimerModel::OnPoint(uint64_t generation)
{
    if (generation != generation_ || !counting_) {
        return;
    }
    const uint64_t point = next_index_;
    const uint64_t phase = PhaseOfIndex(point);
    const uint64_t restarts = restarts_;
    // A whole number of base ticks per counter tick takes the point's time back to the
    // point: its index is known.
    const bool index_known = rate_.whole != 0U;
    if (index_known) {
        index_now_.Keep(IndexKey{Now(), restarts_}, point);
    }
    // A falling edge of TRGO passed unheard since the last point: taken as it came.
    if (trgo_level_ && falls_before_next_) {
        trgo_level_ = false;
    }
    // The wraps passed on the way are counted now, a wrap at the point by itself.
    rep_ -= static_cast<uint32_t>(std::min<uint64_t>(wraps_to_next_, rep_));
    wraps_counted_ = point;
    wraps_phase_ = phase;
    const bool wrap = phase == 0U || (course_.center && phase == arr_);
    if (wrap) {
        OverOrUnderflow();
    }
    // Without a restart since, the count at the point is its phase's, and the next point
    // is found from it (its wraps are counted).
    const bool at_point = restarts == restarts_ && (index_known || IndexNow() == point);
    // Away from a wrap no update event came between: the step's level holds.
    if (at_point && !wrap) {
        FollowTrgoLevel(level_at_next_);
    } else {
        FollowTrgoAt(at_point ? CountOfPhase(phase) : CurrentCount());
    }
    if (generation == generation_) {
        if (at_point) {
            ScheduleFrom(point, phase);
        } else {
            ScheduleNext();
        }
    }
}

void AdvancedTimerModel::OverOrUnderflow()
{
    if (rep_ != 0U) {
        --rep_;
        return;
    }
    // The repetition counter restarts whether or not UDIS lets the update event through,
    // so a short update-disable window cannot move the update to the other end.
    rep_ = Word(kRcr) & k16Bits;
    UpdateEvent(false);
}

void AdvancedTimerModel::UpdateEvent(bool from_ug)
{
    const uint32_t cr1 = Word(kCr1);
    if ((cr1 & TIM_CR1_UDIS) != 0U) {
        return;
    }
    const uint32_t new_psc = Word(kPsc) & k16Bits;
    const uint32_t new_arr = (cr1 & TIM_CR1_ARPE) != 0U ? Word(kArr) & k16Bits : arr_;
    if (new_psc != psc_ || new_arr != arr_) {
        UpdateTimeBase(cr1, new_psc, new_arr, from_ug);
        return;
    }
    TakeUpdate(cr1, from_ug);
    if (from_ug) {
        return;  // the caller restarts the counter and reports
    }
    if (counting_) {
        // New compares may move the TRGO points.
        ++generation_;
        ScheduleNext();
        ReportPwm();
    } else {
        ReportIfChanged();
    }
}

void AdvancedTimerModel::UpdateTimeBase(uint32_t cr1, uint32_t psc, uint32_t arr, bool from_ug)
{
    // The count the counter goes on from, taken before the time base changes.
    const Count count = CurrentCount();
    psc_ = psc;
    arr_ = arr;
    TakeUpdate(cr1, from_ug);
    if (from_ug) {
        return;  // the caller restarts the counter and reports
    }
    Restart(count, Now());
    if (counting_) {
        ReportPwm();
    } else {
        ReportIfChanged();
    }
}

void AdvancedTimerModel::TakeUpdate(uint32_t cr1, bool from_ug)
{
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        const uint32_t ccmr = Word(ch < 2U ? kCcmr1 : kCcmr2);
        const uint32_t preload = TIM_CCMR1_OC1PE << (8U * (ch % 2U));
        if ((ccmr & preload) != 0U) {
            const uint32_t ccr = Word(kCcr1 + 4U * ch) & k16Bits;
            if (ccr != ccr_[ch]) {
                ccr_[ch] = ccr;
                Changed(Change::kCompare, ch);
            }
        }
    }
    if ((Word(kDtr2) & TIM_DTR2_DTPE) != 0U) {
        const uint32_t dtg = Word(kBdtr) & TIM_BDTR_DTG_Msk;
        if (dtg != dtg_) {
            dtg_ = dtg;
            Changed(Change::kDeadTime);
        }
    }
    if (!(from_ug && (cr1 & TIM_CR1_URS) != 0U) && !faults_->tim1_update_lost) {
        Word(kSr) |= TIM_SR_UIF;
    }
    if ((Word(kBdtr) & TIM_BDTR_AOE) != 0U && !break_active_) {
        Word(kBdtr) |= TIM_BDTR_MOE;
        Changed(Change::kMainOutput);
    }
    if (Source().from_update) {
        PulseTrgo();
    }
}

void AdvancedTimerModel::GenerateUpdate()
{
    // The counter restarts (from ARR when counting down, else from 0) with the prescaler
    // and the repetition counter, whatever UDIS says; the update event itself only
    // without UDIS.
    UpdateEvent(true);
    const bool down = !CenterAligned() && (Word(kCr1) & TIM_CR1_DIR) != 0U;
    rep_ = Word(kRcr) & k16Bits;
    counting_ = false;  // no counter tick in progress to keep
    Restart(Count{down ? arr_ : 0U, down}, Now());
    if (MmsCode(Word(kCr2)) == kMmsReset) {
        PulseTrgo();
    }
    FollowTrgo();
    if (counting_) {
        ReportPwm();
    } else {
        ReportIfChanged();
    }
}

// ---- OCxREF and TRGO ---------------------------------------------------------------

uint32_t AdvancedTimerModel::OcMode(unsigned channel) const
{
    const uint32_t ccmr = Word(channel < 2U ? kCcmr1 : kCcmr2) >> (8U * (channel % 2U));
    return ((ccmr >> TIM_CCMR1_OC1M_Pos) & 0x7U) | (((ccmr >> 16U) & 1U) << 3U);
}

bool AdvancedTimerModel::OcRefOfMode(uint32_t mode, uint32_t ccr, Count count)
{
    switch (mode) {
        case kModeForcedActive:
            return true;
        case kModePwm1:
            return count.down ? count.cnt <= ccr : count.cnt < ccr;
        case kModePwm2:
            return count.down ? count.cnt > ccr : count.cnt >= ccr;
        case kModeForcedInactive:
        default:
            return false;
    }
}

bool AdvancedTimerModel::OcRef(unsigned channel, Count count) const
{
    return OcRefOfMode(OcMode(channel), ccr_[channel], count);
}

bool AdvancedTimerModel::TrgoLevel() const
{
    return TrgoLevelAt(CurrentCount());
}

AdvancedTimerModel::TrgoSource AdvancedTimerModel::DecodeTrgoSource() const
{
    const uint32_t mms = MmsCode(Word(kCr2));
    const bool from_compare = mms >= kMmsOc1Ref && mms <= kMmsOc4Ref;
    const unsigned channel = from_compare ? mms - kMmsOc1Ref : 0U;
    return TrgoSource{from_compare, mms == kMmsEnable, mms == kMmsUpdate, channel,
                      from_compare ? OcMode(channel) : 0U};
}

bool AdvancedTimerModel::Enabled() const
{
    return (Word(kCr1) & TIM_CR1_CEN) != 0U;
}

void AdvancedTimerModel::FollowTrgo()
{
    FollowTrgoAt(CurrentCount());
}

void AdvancedTimerModel::FollowTrgoAt(Count count)
{
    FollowTrgoLevel(TrgoLevelAt(count));
}

void AdvancedTimerModel::FollowTrgoLevel(bool level)
{
    if (level == trgo_level_) {
        return;
    }
    trgo_level_ = level;
    if (!level && !trgo_falling_heard_) {
        return;
    }
    trgo_.Edge(level);
}

void AdvancedTimerModel::PulseTrgo()
{
    trgo_.Edge(true);
    trgo_.Edge(false);
}

// ---- break ---------------------------------------------------------------------------

bool AdvancedTimerModel::BreakInputActive() const
{
    const uint32_t bdtr = Word(kBdtr);
    if ((bdtr & TIM_BDTR_BKE) == 0U || (Word(kAf1) & TIM_AF1_BKINE) == 0U ||
        !PinInTimerMode(pins_.break_in)) {
        return false;
    }
    const bool level =
        pins_.break_in.gpio->Pin(pins_.break_in.pin).level != ((Word(kAf1) & TIM_AF1_BKINP) != 0U);
    return ((bdtr & TIM_BDTR_BKP) != 0U) ? level : !level;
}

Ticks AdvancedTimerModel::BreakFilterTicks() const
{
    const FilterCode code = kBreakFilter[Field(Word(kBdtr), TIM_BDTR_BKF_Msk, TIM_BDTR_BKF_Pos)];
    const uint64_t hz = TimerHz();
    if (code.samples == 0U || hz == 0U) {
        return 0U;
    }
    const uint64_t ckd = 1ULL << Field(Word(kCr1), TIM_CR1_CKD_Msk, TIM_CR1_CKD_Pos);
    const uint64_t kernel_cycles =
        code.samples * (code.dts_divider == 0U ? 1ULL : code.dts_divider * ckd);
    return (kernel_cycles * kTicksPerSecond + hz - 1U) / hz;
}

void AdvancedTimerModel::EvaluateBreak()
{
    const bool input = BreakInputActive();
    if (input == break_input_) {
        return;
    }
    break_input_ = input;
    const uint64_t generation = ++break_generation_;
    if (!input) {
        break_active_ = false;  // MOE stays clear: only software (or AOE) sets it again
        return;
    }
    const Ticks delay = BreakFilterTicks();
    if (delay == 0U) {
        EnterBreak();
        return;
    }
    ScheduleModelEvent(*this, Now() + delay, [this, generation] {
        if (generation == break_generation_ && break_input_) {
            EnterBreak();
        }
    });
}

void AdvancedTimerModel::EnterBreak()
{
    break_active_ = true;
    Word(kBdtr) &= ~TIM_BDTR_MOE;
    Changed(Change::kMainOutput);
    Word(kSr) |= TIM_SR_BIF;
    ReportIfChanged();
}

void AdvancedTimerModel::SystemBreak()
{
    if ((Word(kBdtr) & TIM_BDTR_BKE) == 0U) {
        return;
    }
    Word(kBdtr) &= ~TIM_BDTR_MOE;
    Changed(Change::kMainOutput);
    Word(kSr) |= TIM_SR_BIF | TIM_SR_SBIF;
    ReportIfChanged();
}

// ---- registers -------------------------------------------------------------------

uint32_t AdvancedTimerModel::Read(uint32_t offset)
{
    switch (offset) {
        case kSr:
            sr_seen_ = Word(kSr);
            sr_read_access_ = ProgramAccesses();
            return sr_seen_;
        case kCnt:
            return CurrentCount().cnt;
        case kCr1:
            if (CenterAligned()) {
                return (Word(kCr1) & ~TIM_CR1_DIR) | (CurrentCount().down ? TIM_CR1_DIR : 0U);
            }
            return Word(kCr1);
        case kEgr:
            return 0U;
        case kBdtr:
            return bdtr_delay_pending_ ? ReadBdtrAfterDelayedWrite() : Word(kBdtr);
        default:
            return StorageModel::Read(offset);
    }
}

uint32_t AdvancedTimerModel::ReadBdtrAfterDelayedWrite()
{
    bdtr_delay_pending_ = false;
    if (ProgramAccesses() != bdtr_delay_access_ + 1U) {
        return Word(kBdtr);
    }
    // The access right after the write: its BKE, BKP (and the other delayed bits) are
    // not in effect yet, and the read gives the old ones.
    Report(kBdtr, "BDTR",
           "read right after a write that changed BKE, BKP, BKBID, BKDSRM or their "
           "break 2 bits: a write to them takes 1 APB clock cycle to become effective, "
           "so the old value is read (a read-modify-write writes it back)");
    return (Word(kBdtr) & ~kBdtrDelayedFields) | bdtr_delayed_before_;
}

void AdvancedTimerModel::Write(uint32_t offset, uint32_t value)
{
    // A write that restarts the counter (a new mode, count or top) comes after the over-
    // and underflows passed so far: the repetition counter first counts them
    // (CountWrapsTo). Other writes leave them to be counted where the counter next needs
    // them.
    // The bridge's report follows every register but SR and the compares (CCRx only
    // through ccr_) and the CR1 fields other than CMS and CKD.
    if (offset != kCr1) {
        Changed(Change::kRegister, offset);
    }
    switch (offset) {
        case kCr1: {
            const Count count = CurrentCount();
            const uint32_t before = Word(kCr1);
            if (((before ^ value) & TIM_CR1_CMS_Msk) != 0U) {
                CheckModeChange(before, count, value);
            }
            uint32_t cr1 = value & 0x1FFFU;
            if ((cr1 & TIM_CR1_CMS_Msk) != 0U) {
                cr1 = (cr1 & ~TIM_CR1_DIR) | (count.down ? TIM_CR1_DIR : 0U);
            }
            const uint32_t restart_bits = TIM_CR1_CEN | TIM_CR1_CMS_Msk | TIM_CR1_DIR;
            const bool restart = ((before ^ cr1) & restart_bits) != 0U;
            if (restart) {
                CountWrapsToNow();
            }
            Word(kCr1) = cr1;
            if (((before ^ cr1) & TIM_CR1_CKD_Msk) != 0U) {
                Changed(Change::kRegister, kCr1);  // (a new CMS restarts the counter)
            }
            if (restart) {
                Restart(count, Now());
                FollowTrgo();
                ReportIfChanged();
            } else if (((before ^ cr1) & TIM_CR1_CKD_Msk) != 0U) {
                ReportIfChanged();  // the dead time's unit
            }
            if (((before ^ cr1) & (TIM_CR1_CEN | TIM_CR1_OPM)) != 0U) {
                CheckComparePreloads();
            }
            return;
        }
        case kSr: {
            // A write that is the program's next access after its read of SR is a
            // read-modify-write: a 0 it writes for a flag that was set after that read
            // clears a flag the program never saw.
            const bool read_modify_write = ProgramAccesses() == sr_read_access_ + 1U;
            const uint32_t lost = Word(kSr) & ~sr_seen_ & ~value & TIM_SR_FLAGS;
            if (read_modify_write && lost != 0U) {
                char rule[160];
                std::snprintf(rule, sizeof(rule),
                              "read-modify-write cleared flag(s) 0x%05x set after its read (a "
                              "lost flag); clear a flag with SR = ~FLAG & the flags",
                              static_cast<unsigned>(lost));
                Report(kSr, "SR", rule);
            }
            // Flags clear where 0 is written; a break still present sets BIF again.
            Word(kSr) &= value;
            if (break_active_) {
                Word(kSr) |= TIM_SR_BIF;
            }
            return;
        }
        case kEgr:
            if ((value & TIM_EGR_UG) != 0U) {
                GenerateUpdate();
            }
            if ((value & TIM_EGR_BG) != 0U) {
                Word(kBdtr) &= ~TIM_BDTR_MOE;
                Word(kSr) |= TIM_SR_BIF;
                ReportIfChanged();
            }
            return;
        case kCnt: {
            CountWrapsToNow();
            const Count count{value & k16Bits, CurrentCount().down};
            Restart(count, Now());
            FollowTrgo();
            return;
        }
        case kArr:
            Word(kArr) = value & k16Bits;
            if ((Word(kCr1) & TIM_CR1_ARPE) == 0U) {
                CountWrapsToNow();
                const Count count = CurrentCount();
                arr_ = value & k16Bits;
                Restart(count, Now());
                ReportIfChanged();
            }
            return;
        case kBdtr: {
            uint32_t bdtr = LockedBdtr(value);
            if (break_active_) {
                bdtr &= ~TIM_BDTR_MOE;  // MOE cannot be set while the break acts
            }
            if (((Word(kBdtr) ^ bdtr) & kBdtrDelayedFields) != 0U) {
                bdtr_delay_pending_ = true;
                bdtr_delay_access_ = ProgramAccesses();
                bdtr_delayed_before_ = Word(kBdtr) & kBdtrDelayedFields;
            }
            Word(kBdtr) = bdtr;
            if ((Word(kDtr2) & TIM_DTR2_DTPE) == 0U) {
                dtg_ = bdtr & TIM_BDTR_DTG_Msk;
            }
            EvaluateBreak();
            ReportIfChanged();
            return;
        }
        case kDtr2:
            if (((Word(kDtr2) ^ value) & TIM_DTR2_DTAE) != 0U && Enabled()) {
                Report(kDtr2, "DTR2",
                       "DTAE changed while the counter is enabled: the DTAE bit must be "
                       "written before enabling the counter and must not be modified while "
                       "CEN = 1");
            }
            value = LockedWrite(offset, value);
            break;
        case kCr2:
        case kCcmr1:
        case kCcmr2:
        case kCcer:
            value = LockedWrite(offset, value);
            break;
        default:
            break;
    }
    StorageModel::Write(offset, value);
    if (offset >= kCcr1 && offset <= kCcr4) {
        const unsigned ch = (offset - kCcr1) / 4U;
        const uint32_t ccmr = Word(ch < 2U ? kCcmr1 : kCcmr2);
        if ((ccmr & (TIM_CCMR1_OC1PE << (8U * (ch % 2U)))) == 0U) {
            ccr_[ch] = value & k16Bits;
            Changed(Change::kCompare, ch);
            if (counting_) {
                ++generation_;
                ScheduleNext();
            }
            FollowTrgo();
            ReportIfChanged();
        }
    } else if (offset == kCcmr1 || offset == kCcmr2 || offset == kCr2) {
        Changed(Change::kSource);
        if (counting_) {
            ++generation_;
            ScheduleNext();
        }
        FollowTrgo();
        ReportIfChanged();
        if (offset != kCr2) {
            CheckComparePreloads();
        }
    } else if (offset == kCcer) {
        ReportIfChanged();
    } else if (offset == kAf1) {
        EvaluateBreak();
    }
}

void AdvancedTimerModel::CheckModeChange(uint32_t before, Count count, uint32_t value)
{
    if ((before & TIM_CR1_CMS_Msk) == 0U && (before & TIM_CR1_CEN) != 0U) {
        Report(kCr1, "CR1",
               "CMS switched from edge-aligned to center-aligned mode with the counter "
               "enabled: it is not allowed as long as the counter is enabled (CEN = 1)");
    }
    // DIR as it reads: the count's direction in center-aligned mode.
    const bool dir_before =
        (before & TIM_CR1_CMS_Msk) != 0U ? count.down : (before & TIM_CR1_DIR) != 0U;
    if (dir_before != ((value & TIM_CR1_DIR) != 0U)) {
        Report(kCr1, "CR1",
               "DIR and CMS changed in the same write: they must not be changed at the same "
               "time by the software");
    }
}

void AdvancedTimerModel::CheckComparePreloads()
{
    uint32_t unbuffered = 0U;
    const uint32_t cr1 = Word(kCr1);
    if ((cr1 & TIM_CR1_CEN) != 0U && (cr1 & TIM_CR1_OPM) == 0U) {
        for (unsigned ch = 0; ch < kChannels; ++ch) {
            const uint32_t ccmr = Word(ch < 2U ? kCcmr1 : kCcmr2) >> (8U * (ch % 2U));
            const bool output = (ccmr & TIM_CCMR1_CC1S_Msk) == 0U;
            if (output && IsPwmMode(OcMode(ch)) && (ccmr & TIM_CCMR1_OC1PE) == 0U) {
                unbuffered |= 1U << ch;
            }
        }
    }
    const uint32_t fresh = unbuffered & ~pwm_unbuffered_told_;
    pwm_unbuffered_told_ = unbuffered;
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        if ((fresh & (1U << ch)) != 0U) {
            char rule[200];
            std::snprintf(rule, sizeof(rule),
                          "channel %u in PWM mode with OC%uPE = 0 while the counter counts: the "
                          "PWM mode can be used without the preload register only in one-pulse "
                          "mode (OPM = 1), else the behavior is not guaranteed",
                          ch + 1U, ch + 1U);
            Report(ch < 2U ? kCcmr1 : kCcmr2, ch < 2U ? "CCMR1" : "CCMR2", rule);
        }
    }
}

uint32_t AdvancedTimerModel::LockedWrite(uint32_t offset, uint32_t value)
{
    const uint32_t level = Field(Word(kBdtr), TIM_BDTR_LOCK_Msk, TIM_BDTR_LOCK_Pos);
    if (level == 0U) {
        return value;
    }
    // The channels configured as outputs (CCxS = 00): only their polarities, modes and
    // preloads are frozen.
    const auto output = [this](unsigned ch) {
        const uint32_t ccmr = Word(ch < 2U ? kCcmr1 : kCcmr2) >> (8U * (ch % 2U));
        return (ccmr & TIM_CCMR1_CC1S_Msk) == 0U;
    };
    uint32_t frozen = 0U;
    const char* reg = "CR2";
    switch (offset) {
        case kCr2:
            frozen = kLockedIdleStates;
            break;
        case kDtr2:
            frozen = kLockedDeadTime2;
            reg = "DTR2";
            break;
        case kCcer:
            if (level >= 2U) {
                frozen = TIM_CCER_CC5P | TIM_CCER_CC6P;  // channels 5 and 6 are outputs
                for (unsigned ch = 0; ch < kChannels; ++ch) {
                    if (output(ch)) {
                        frozen |= (TIM_CCER_CC1P | TIM_CCER_CC1NP) << (4U * ch);
                    }
                }
            }
            reg = "CCER";
            break;
        default:  // CCMR1, CCMR2
            if (level == 3U) {
                const unsigned first = offset == kCcmr1 ? 0U : 2U;
                for (unsigned k = 0; k < 2U; ++k) {
                    if (output(first + k)) {
                        frozen |= (TIM_CCMR1_OC1M_Msk | TIM_CCMR1_OC1PE) << (8U * k);
                    }
                }
            }
            reg = offset == kCcmr1 ? "CCMR1" : "CCMR2";
            break;
    }
    return KeepFrozen(offset, reg, value, frozen, level,
                      "freezes until reset: they can no longer be written, and the write "
                      "leaves them as they were");
}

uint32_t AdvancedTimerModel::LockedBdtr(uint32_t value)
{
    // LOCK takes one write after reset; the level it sets freezes its fields.
    const uint32_t before = Word(kBdtr);
    uint32_t frozen = bdtr_written_ ? TIM_BDTR_LOCK_Msk : 0U;
    const uint32_t level = Field(before, TIM_BDTR_LOCK_Msk, TIM_BDTR_LOCK_Pos);
    if (level == 1U) {
        frozen |= kLockLevel1Fields;
    } else if (level >= 2U) {
        frozen |= kLockLevel2Fields;
    }
    bdtr_written_ = true;
    return KeepFrozen(kBdtr, "BDTR", value, frozen, level,
                      "(or LOCK's one write after reset) freezes until reset: they can no "
                      "longer be written");
}

uint32_t AdvancedTimerModel::KeepFrozen(uint32_t offset, const char* reg, uint32_t value,
                                        uint32_t frozen, uint32_t level, const char* why)
{
    const uint32_t before = Word(offset);
    const uint32_t changed = (before ^ value) & frozen;
    if (changed != 0U) {
        char rule[240];
        std::snprintf(rule, sizeof(rule), "written with bits 0x%08x changed that lock level %u %s",
                      static_cast<unsigned>(changed), static_cast<unsigned>(level), why);
        Report(offset, reg, rule);
    }
    return (value & ~frozen) | (before & frozen);
}

void AdvancedTimerModel::ClocksChanged()
{
    if (counting_) {
        CountWrapsToNow();
        const Count count = CurrentCount();
        counting_ = false;
        Restart(count, Now());
    } else {
        Restart(frozen_, Now());
    }
    EvaluateBreak();
    ReportIfChanged();
}

void AdvancedTimerModel::PinsChanged()
{
    Changed(Change::kPins);
    EvaluateBreak();
    ReportIfChanged();
}

// ---- the bridge ----------------------------------------------------------------------

AdvancedTimerModel::GatePins AdvancedTimerModel::FreshGates() const
{
    GatePins gates{};
    for (unsigned k = 0; k < 3U; ++k) {
        gates.in_timer_mode_high[k] = PinInTimerMode(pins_.high[k]);
        gates.in_timer_mode_low[k] = PinInTimerMode(pins_.low[k]);
        gates.high_gpio_on[k] = PinDrivenHighAsGpio(pins_.high[k]);
        gates.low_gpio_on[k] = PinDrivenHighAsGpio(pins_.low[k]);
    }
    return gates;
}

AdvancedTimerModel::Bridge AdvancedTimerModel::BuildBridge() const
{
    Bridge bridge{};
    PwmState& state = bridge.state;
    state.counting = counting_;
    state.arr = arr_;
    const uint64_t hz = TimerHz();
    if (hz != 0U) {
        state.period_ticks =
            static_cast<uint32_t>(MulDiv(Period() * (psc_ + 1ULL), kTicksPerSecond, hz));
        const uint64_t ckd = 1ULL << Field(Word(kCr1), TIM_CR1_CKD_Msk, TIM_CR1_CKD_Pos);
        state.dead_time_s =
            static_cast<double>(DeadTimeUnits(dtg_) * ckd) / static_cast<double>(hz);
    }
    const bool moe = (Word(kBdtr) & TIM_BDTR_MOE) != 0U;
    const uint32_t ccer = Word(kCcer);
    const GatePins& gates = Gates();
    bridge.span = CenterAligned() ? static_cast<double>(arr_) : arr_ + 1.0;
    for (unsigned k = 0; k < 3U; ++k) {
        const uint32_t enable = TIM_CCER_CC1E << (4U * k);
        const uint32_t enable_n = TIM_CCER_CC1NE << (4U * k);
        state.high_driven[k] = moe && (ccer & enable) != 0U && gates.in_timer_mode_high[k];
        state.low_driven[k] = moe && (ccer & enable_n) != 0U && gates.in_timer_mode_low[k];
        state.high_gpio_on[k] = gates.high_gpio_on[k];
        state.low_gpio_on[k] = gates.low_gpio_on[k];

        const uint32_t ccmr = Word(k < 2U ? kCcmr1 : kCcmr2) >> (8U * (k % 2U));
        const uint32_t mode = ((ccmr >> TIM_CCMR1_OC1M_Pos) & 0x7U) | (((ccmr >> 16U) & 1U) << 3U);
        const bool pwm = mode == kModePwm1 || mode == kModePwm2;
        if (pwm && bridge.span > 0.0) {
            bridge.rule[k] =
                mode == kModePwm2 ? FractionRule::kCompareInverted : FractionRule::kCompare;
        } else if (pwm) {
            bridge.rule[k] = FractionRule::kReference;  // the count decides
        } else {
            bridge.rule[k] = FractionRule::kFixed;
            bridge.fixed_active[k] = mode == kModeForcedActive;
        }
        bridge.polarity_inverted[k] = (ccer & (TIM_CCER_CC1P << (4U * k))) != 0U;
    }
    return bridge;
}

PwmState AdvancedTimerModel::Pwm() const
{
    PwmState state;
    WritePwm(state);
    return state;
}

void AdvancedTimerModel::WritePwm(PwmState& state) const
{
    const Bridge& bridge = CurrentBridge();
    state = bridge.state;
    state.since = Now();
    for (unsigned k = 0; k < 3U; ++k) {
        state.compare[k] = ccr_[k];
        state.high_fraction[k] = HighFraction(bridge, k);
    }
}

double AdvancedTimerModel::HighFraction(const Bridge& bridge, unsigned k) const
{
    double fraction = 0.0;
    switch (bridge.rule[k]) {
        case FractionRule::kFixed:
            fraction = bridge.fixed_active[k] ? 1.0 : 0.0;
            break;
        case FractionRule::kReference:
            fraction = OcRef(k, CurrentCount()) ? 1.0 : 0.0;
            break;
        case FractionRule::kCompare:
        case FractionRule::kCompareInverted:
            fraction = std::clamp(static_cast<double>(ccr_[k]) / bridge.span, 0.0, 1.0);
            if (bridge.rule[k] == FractionRule::kCompareInverted) {
                fraction = 1.0 - fraction;
            }
            break;
    }
    return bridge.polarity_inverted[k] ? 1.0 - fraction : fraction;
}

void AdvancedTimerModel::ReportPwm()
{
    const Bridge& bridge = CurrentBridge();
    if (reported_ && reported_build_ == bridge_.Builds()) {
        // The last report holds this bridge: only the time and the compares move on.
        last_.since = Now();
        for (unsigned k = 0; k < 3U; ++k) {
            if (last_.compare[k] != ccr_[k] || bridge.rule[k] == FractionRule::kReference) {
                last_.compare[k] = ccr_[k];
                last_.high_fraction[k] = HighFraction(bridge, k);
            }
        }
        if constexpr (kSimAudit) {
            PwmState fresh;
            WritePwm(fresh);
            AuditKept("timer bridge report", last_, [&fresh] { return fresh; });
        }
    } else {
        WritePwm(last_);
        reported_build_ = bridge_.Builds();
    }
    reported_ = true;
    if (Plant* plant = CurrentPlant()) {
        plant->OnPwm(last_);
    }
}

void AdvancedTimerModel::ReportIfChanged()
{
    const PwmState now = Pwm();
    if (reported_ && SamePwm(now, last_)) {
        return;
    }
    ReportPwm();
}

}  // namespace sim
