// Tells the program's busy-waits from its straight-line code by the order of its
// accesses alone, so the board can let virtual time run ahead while the program waits
// and keep it exact while the program works:
// - a poll: one status register read again and again with the same value, with nothing
//   between its reads but reads of the time (a time-out check). Straight-line code may
//   read a register twice in a row (one flag, then another), so only the third such read
//   on counts as waiting;
// - a wait on the cycle counter alone (a deadline): from the fourth read in a row on,
//   each read costs twice the one before, at most 0.2 us, so the wait overshoots its
//   deadline by less than 0.2 us and takes about a thousand passes per 200 us instead
//   of eleven thousand;
// - a wait on the tick alone: from the third read of an unchanged tick on, each read
//   costs four times the one before (at most 4^10 accesses): a wait takes a few passes
//   per tick, and straight-line code (a time stamp, a time-out check, the start of a
//   receive) keeps its time to within a few accesses;
// - a poll whose time-out check reads the cycle counter: its deadline may fall on any
//   cycle, which the board cannot see. For its first millisecond, longer than any wait
//   for a sample at any clock (a PWM period, 531 us at 16 MHz), the poll jumps from event
//   to event; from then on its time runs in steps of at most 0.5 us, so a time-out ends
//   within 0.5 us and a pass of its deadline, however long it is. (A tick's time-out can
//   end only when the tick moves, at an event: a poll that reads the tick jumps all the
//   way.)
// The detector only counts; what a wait lets happen is the board's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "sim/board.h"

namespace sim {

class BusyWaitDetector {
public:
    static constexpr uint32_t kPollReadsBeforeWait = 2U;
    static constexpr uint32_t kFreeCycleReads = 3U;
    static constexpr uint32_t kCycleReadGrowthMax = 8U;
    static constexpr Ticks kCycleReadCostMax = kTicksPerSecond / 5'000'000U;
    static constexpr uint32_t kTickReadGrowthMax = 10U;
    static constexpr Ticks kLongCycleWait = kTicksPerSecond / 1000U;
    static constexpr Ticks kLongCycleWaitStep = kTicksPerSecond / 2'000'000U;

    // As at reset: no wait under way (the access cost stays).
    void Reset()
    {
        const Ticks access_cost = access_cost_;
        *this = BusyWaitDetector{};
        SetAccessCost(access_cost);
    }
    // What a register access costs at the present clock: the cycle-counter reads' extra
    // times follow it, worked out once per clock, as those reads come by the thousand.
    void SetAccessCost(Ticks access_cost)
    {
        access_cost_ = access_cost;
        for (uint32_t reads = 0U; reads <= kGrownCycleReads; ++reads) {
            const Ticks cost =
                reads <= kFreeCycleReads
                    ? access_cost
                    : std::min(access_cost << (reads - kFreeCycleReads), kCycleReadCostMax);
            extra_[reads] = cost > access_cost ? cost - access_cost : 0U;
        }
    }

    // The program's register accesses and tick reads since reset: each is a time read or
    // an untimed access.
    uint64_t Accesses() const { return untimed_accesses_ + time_reads_; }

    // Every register access of the program (not a tick read) ends a run of tick reads.
    void OnRegisterAccess() { tick_reads_in_row_ = 0U; }
    // A write, or a read of anything but the time: it ends a run of cycle-counter reads.
    void OnUntimedAccess()
    {
        ++untimed_accesses_;
        cycle_reads_in_row_ = 0U;
    }

    // A read of the cycle counter: how much longer than an access it takes.
    Ticks OnCycleRead()
    {
        ++time_reads_;
        ++cycle_reads_in_row_;
        return extra_[std::min(cycle_reads_in_row_, kGrownCycleReads)];
    }

    // A read of a status register a wait may poll gave `value`: true when the program is
    // waiting on it. The board then looks whether something may change (the register's
    // model has an event coming, or TimeReadSincePoll) and may let time jump; either way
    // it ends the poll with EndPoll.
    bool OnPoll(const void* reg, uint32_t value)
    {
        const bool same =
            poll_reg_ == reg && poll_value_ == value && poll_mark_ + 1U == untimed_accesses_;
        poll_streak_ = same ? poll_streak_ + 1U : 0U;
        return poll_streak_ >= kPollReadsBeforeWait;
    }
    // The program read the time since its previous poll: it waits with a time-out.
    bool TimeReadSincePoll() const { return poll_time_reads_ != time_reads_; }
    // For a poll OnPoll has just called a wait, at board time `now`: the longest its time
    // may now jump, or 0 where the jump is not bounded (see the top).
    Ticks WaitJumpLimit(Ticks now)
    {
        if (poll_streak_ == kPollReadsBeforeWait) {
            wait_start_ = now;  // the wait's first waiting poll
        }
        const bool long_cycle_wait =
            now - wait_start_ >= kLongCycleWait && TimeReadSincePoll() && !tick_read_since_poll_;
        return long_cycle_wait ? kLongCycleWaitStep : 0U;
    }
    // The poll's register now reads `value`; a wait that follows reads a new value afresh.
    void EndPoll(const void* reg, uint32_t value)
    {
        if (value != poll_value_) {
            poll_streak_ = 0U;
        }
        poll_reg_ = reg;
        poll_value_ = value;
        poll_mark_ = untimed_accesses_;
        poll_time_reads_ = time_reads_;
        tick_read_since_poll_ = false;
    }
    // Any other read (a data register) changes what the program waits for.
    void OnOtherRead() { poll_reg_ = nullptr; }

    // A read of the tick that gave `tick`: the growth g, for a cost of 4^g accesses, 0 for
    // straight-line code. AfterTickRead follows with the tick once that time has passed.
    uint32_t OnTickRead(uint32_t tick)
    {
        ++time_reads_;
        tick_read_since_poll_ = true;
        cycle_reads_in_row_ = 0U;
        const bool unchanged = tick_reads_in_row_ > 0U && tick == last_tick_;
        same_tick_reads_ = unchanged ? same_tick_reads_ + 1U : 1U;
        read_tick_ = tick;
        return std::min(same_tick_reads_ > 2U ? same_tick_reads_ - 2U : 0U, kTickReadGrowthMax);
    }
    void AfterTickRead(uint32_t tick_now)
    {
        if (tick_now != read_tick_) {
            same_tick_reads_ = 0U;
        }
        last_tick_ = tick_now;
        ++tick_reads_in_row_;
    }

private:
    // From this many cycle-counter reads in a row on, a read costs the most.
    static constexpr uint32_t kGrownCycleReads = kFreeCycleReads + kCycleReadGrowthMax;
    const void* poll_reg_ = nullptr;
    uint32_t poll_value_ = 0U;
    uint32_t poll_streak_ = 0U;          // reads of poll_reg_ in a row with that value
    uint64_t poll_mark_ = 0U;            // untimed_accesses_ at the last of them
    uint64_t poll_time_reads_ = 0U;      // time_reads_ then
    uint64_t untimed_accesses_ = 0U;     // accesses other than reads of the time
    uint64_t time_reads_ = 0U;           // tick reads and cycle-counter reads
    Ticks wait_start_ = 0U;              // the board's time at the wait's first waiting poll
    bool tick_read_since_poll_ = false;  // a time read since the last poll was the tick's
    uint32_t tick_reads_in_row_ = 0U;    // tick reads since the last register access
    uint32_t same_tick_reads_ = 0U;      // of those, the last ones that gave one value
    uint32_t cycle_reads_in_row_ = 0U;   // cycle-counter reads with no other access between
    uint32_t last_tick_ = 0U;
    uint32_t read_tick_ = 0U;  // the tick the last tick read gave
    Ticks access_cost_ = 0U;   // the access cost extra_ holds the times for
    std::array<Ticks, kGrownCycleReads + 1U> extra_{};
};

}  // namespace sim
