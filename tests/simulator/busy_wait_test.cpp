// The busy-wait detector alone: which sequences of accesses are a wait, what ends one,
// and how the cost of repeated reads of the time grows.
#include "busy_wait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Only the addresses of these two matter, as the identities of two registers. Their values are
// never read; each test passes the register value separately.
int g_status = 0;
int g_other = 0;
const void* const kStatus = &g_status;
const void* const kOther = &g_other;

// One read of a pollable register, as the board reports it; true when it is a wait.
bool Poll(sim::BusyWaitDetector& detector, const void* reg, uint32_t value)
{
    detector.OnRegisterAccess();
    detector.OnUntimedAccess();
    const bool waiting = detector.OnPoll(reg, value);
    // OnPoll takes the value before any jump in time and EndPoll the value after it. Passing the
    // same one says that the flag did not change meanwhile.
    detector.EndPoll(reg, value);
    return waiting;
}

TEST(BusyWaitDetectorTest, TheThirdIdenticalReadOfAStatusRegisterIsAWait)
{
    sim::BusyWaitDetector detector;
    std::vector<bool> waiting;
    for (int read = 0; read < 4; ++read) {
        waiting.push_back(Poll(detector, kStatus, 0x20U));
    }
    EXPECT_EQ(waiting, (std::vector<bool>{false, false, true, true}));
}

TEST(BusyWaitDetectorTest, AnythingButAReadOfTheTimeBetweenPollsEndsTheWait)
{
    // What happens between the second and third poll, and the value the third one reads. All but
    // the last case keep 0x20, so only the step between can end the wait; the last does nothing
    // between and changes the value to 0x21.
    struct Case {
        const char* what;
        std::function<void(sim::BusyWaitDetector&)> between;
        uint32_t next_value;
    };
    const std::vector<Case> cases = {
        {"a read of a data register",
         [](sim::BusyWaitDetector& d) {
             d.OnRegisterAccess();
             d.OnUntimedAccess();
             d.OnOtherRead();
         },
         0x20U},
        {"a write",
         [](sim::BusyWaitDetector& d) {
             d.OnRegisterAccess();
             d.OnUntimedAccess();
         },
         0x20U},
        {"a poll of another register", [](sim::BusyWaitDetector& d) { Poll(d, kOther, 0x20U); },
         0x20U},
        {"nothing, but the flag changed", [](sim::BusyWaitDetector&) {}, 0x21U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BusyWaitDetector detector;
        // Two identical polls bring the detector to the point where one more would count as a
        // wait, so a false result below is due to the step between.
        Poll(detector, kStatus, 0x20U);
        Poll(detector, kStatus, 0x20U);
        c.between(detector);
        EXPECT_FALSE(Poll(detector, kStatus, c.next_value));
    }
}

TEST(BusyWaitDetectorTest, ReadsOfTheTimeBetweenPollsKeepTheWaitAndMarkATimeOut)
{
    sim::BusyWaitDetector detector;
    Poll(detector, kStatus, 1U);
    Poll(detector, kStatus, 1U);
    // The steps of Poll written out, because TimeReadSincePoll has to be asked between OnPoll and
    // EndPoll.
    detector.OnRegisterAccess();
    detector.OnUntimedAccess();
    EXPECT_TRUE(detector.OnPoll(kStatus, 1U));
    EXPECT_FALSE(detector.TimeReadSincePoll()) << "a wait without a time-out";
    detector.EndPoll(kStatus, 1U);

    (void)detector.OnTickRead(7U);
    // A read of the time reports no OnUntimedAccess, and that is what lets the wait go on. Both
    // kinds, the tick here and the cycle counter below, come between the same two polls.
    detector.AfterTickRead(7U);
    detector.OnRegisterAccess();
    detector.SetAccessCost(8U);
    (void)detector.OnCycleRead();
    detector.OnRegisterAccess();
    detector.OnUntimedAccess();
    EXPECT_TRUE(detector.OnPoll(kStatus, 1U));
    EXPECT_TRUE(detector.TimeReadSincePoll());
}

TEST(BusyWaitDetectorTest, AFlagThatChangedDuringTheJumpStartsTheCountAfresh)
{
    sim::BusyWaitDetector detector;
    Poll(detector, kStatus, 0U);
    Poll(detector, kStatus, 0U);
    detector.OnRegisterAccess();
    detector.OnUntimedAccess();
    ASSERT_TRUE(detector.OnPoll(kStatus, 0U));
    detector.EndPoll(kStatus, 1U);  // the register reads the awaited flag after the jump
    EXPECT_FALSE(Poll(detector, kStatus, 1U));
    // The value given to EndPoll counts as the first read of 1. The poll above is therefore the
    // second and no wait yet, and this one is the third.
    EXPECT_TRUE(Poll(detector, kStatus, 1U));
}

TEST(BusyWaitDetectorTest, CycleCounterReadsInARowCostTwiceTheOneBeforeUpToTheCap)
{
    constexpr sim::Ticks kAccess = 8U;
    sim::BusyWaitDetector detector;
    detector.SetAccessCost(kAccess);
    std::vector<sim::Ticks> extra;
    for (int read = 0; read < 10; ++read) {
        detector.OnRegisterAccess();
        extra.push_back(detector.OnCycleRead());
    }
    constexpr sim::Ticks kCap = sim::BusyWaitDetector::kCycleReadCostMax - kAccess;
    // The values are what is added to the access cost of 8. In total the reads cost 8, 8, 8, 16,
    // 32, 64, 128 and 256 ticks, and then stay at kCycleReadCostMax.
    EXPECT_EQ(extra, (std::vector<sim::Ticks>{0U, 0U, 0U, 8U, 24U, 56U, 120U, 248U, kCap, kCap}));

    detector.OnUntimedAccess();  // any other access ends the deadline wait
    EXPECT_EQ(detector.OnCycleRead(), 0U);
}

TEST(BusyWaitDetectorTest, ACycleCounterReadCostsAfterTheAccessCostOfTheClockItRunsAt)
{
    // A clock change between two waits (and within one) changes what a read costs.
    constexpr sim::Ticks kSlow = 16U;
    constexpr sim::Ticks kFast = 4U;
    sim::BusyWaitDetector detector;
    detector.SetAccessCost(kSlow);
    std::vector<sim::Ticks> extra;
    for (int read = 0; read < 5; ++read) {
        extra.push_back(detector.OnCycleRead());
    }
    detector.SetAccessCost(kFast);
    // The sixth read of the same run: a clock change does not restart the count. Its total is the
    // new access cost doubled three times, 4 * 8 = 32, so 28 is added; doubling the previous total
    // of 64 would have given 124.
    extra.push_back(detector.OnCycleRead());
    detector.OnUntimedAccess();
    for (int read = 0; read < 5; ++read) {
        extra.push_back(detector.OnCycleRead());
    }
    // Starts the run of reads afresh but keeps the access cost of 4, so the five extras after it
    // equal the five before: 0, 0, 0, 4, 12.
    detector.Reset();  // the board's reset keeps the clock
    for (int read = 0; read < 5; ++read) {
        extra.push_back(detector.OnCycleRead());
    }
    EXPECT_EQ(extra, (std::vector<sim::Ticks>{0U, 0U, 0U, 16U, 48U, 28U, 0U, 0U, 0U, 4U, 12U, 0U,
                                              0U, 0U, 4U, 12U}));
}

TEST(BusyWaitDetectorTest, AnUnchangedTickCostsFourTimesMoreAtEachReadUntilItMoves)
{
    sim::BusyWaitDetector detector;
    // One read of the tick: the first argument is the value when the read begins, the second the
    // value once the read's own time has passed. The result is a growth step, not a number of
    // ticks; it is 0 for two reads, then rises by one a read and stops at 10.
    const auto read = [&detector](uint32_t tick, uint32_t tick_after) {
        const uint32_t growth = detector.OnTickRead(tick);
        detector.AfterTickRead(tick_after);
        return growth;
    };
    std::vector<uint32_t> growth;
    for (int i = 0; i < 14; ++i) {
        growth.push_back(read(5U, 5U));
    }
    EXPECT_EQ(growth,
              (std::vector<uint32_t>{0U, 0U, 1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U, 9U, 10U, 10U, 10U}));

    // The step is settled before the tick moves, so this read still gets 10. The move starts the
    // count afresh, and the new tick again has two reads at 0 before the growth begins.
    EXPECT_EQ(read(5U, 6U), 10U);  // the tick moved while this read's time passed
    EXPECT_EQ(read(6U, 6U), 0U);
    EXPECT_EQ(read(6U, 6U), 0U);
    EXPECT_EQ(read(6U, 6U), 1U);
    // Unlike a run of cycle counter reads, which goes on across this call, a run of tick reads
    // ends with it.
    detector.OnRegisterAccess();  // straight-line code between reads of the tick
    EXPECT_EQ(read(6U, 6U), 0U);
}

}  // namespace

namespace {

// A poll's waiting pass at board time `now`, with `time_read` (a cycle-counter or a tick
// read, or none) before it: the longest its time may jump (0: to its event).
enum class TimeRead { kNone, kCycle, kTick };

sim::Ticks WaitingPass(sim::BusyWaitDetector& detector, TimeRead time_read, sim::Ticks now)
{
    if (time_read == TimeRead::kCycle) {
        detector.OnRegisterAccess();
        (void)detector.OnCycleRead();
    } else if (time_read == TimeRead::kTick) {
        (void)detector.OnTickRead(3U);
        detector.AfterTickRead(3U);
    }
    detector.OnRegisterAccess();
    detector.OnUntimedAccess();
    const bool waiting = detector.OnPoll(kStatus, 0U);
    const sim::Ticks limit = waiting ? detector.WaitJumpLimit(now) : 0U;
    detector.EndPoll(kStatus, 0U);
    return limit;
}

TEST(BusyWaitDetectorTest, APollTimedOnTheCycleCounterStepsOnceItHasLastedAMillisecond)
{
    constexpr sim::Ticks kStep = sim::UsToTicks(1) / 2U;
    const struct {
        const char* what;
        TimeRead time_read;
        sim::Ticks limit_after_1ms;
    } cases[] = {
        {"a time-out on the cycle counter", TimeRead::kCycle, kStep},
        {"a time-out on the tick: it ends at a tick", TimeRead::kTick, 0U},
        {"no time-out: it ends at its register's event", TimeRead::kNone, 0U},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::BusyWaitDetector detector;
        detector.SetAccessCost(8U);
        const sim::Ticks start = sim::MsToTicks(7);
        WaitingPass(detector, c.time_read, start - 16U);
        WaitingPass(detector, c.time_read, start - 8U);
        // A wait for a sample, however slow the clock (a PWM period at 16 MHz is 531 us),
        // jumps straight to its event.
        for (const sim::Ticks at :
             {start, start + sim::UsToTicks(50), start + sim::UsToTicks(999)}) {
            EXPECT_EQ(WaitingPass(detector, c.time_read, at), 0U) << at - start;
        }
        for (const sim::Ticks at : {start + sim::MsToTicks(1), start + sim::MsToTicks(100)}) {
            EXPECT_EQ(WaitingPass(detector, c.time_read, at), c.limit_after_1ms) << at - start;
        }
    }
}

TEST(BusyWaitDetectorTest, ANewWaitStartsItsMillisecondAfresh)
{
    constexpr sim::Ticks kStep = sim::UsToTicks(1) / 2U;
    for (const bool flag_changed : {true, false}) {
        SCOPED_TRACE(flag_changed ? "the flag changed" : "a data register was read");
        sim::BusyWaitDetector detector;
        sim::Ticks now = 0U;
        for (int pass = 0; pass < 3; ++pass) {
            WaitingPass(detector, TimeRead::kCycle, now);
        }
        now += sim::MsToTicks(2);
        ASSERT_EQ(WaitingPass(detector, TimeRead::kCycle, now), kStep);
        if (flag_changed) {
            detector.OnRegisterAccess();
            detector.OnUntimedAccess();
            (void)detector.OnPoll(kStatus, 1U);
            detector.EndPoll(kStatus, 1U);
        } else {
            detector.OnUntimedAccess();
            detector.OnOtherRead();
        }
        // The next wait (the flag back at 0) is new: it jumps for its first millisecond.
        for (int pass = 0; pass < 4; ++pass) {
            EXPECT_EQ(WaitingPass(detector, TimeRead::kCycle, now + sim::UsToTicks(10)), 0U)
                << pass;
        }
        EXPECT_EQ(WaitingPass(detector, TimeRead::kCycle, now + sim::MsToTicks(1)), 0U);
        EXPECT_EQ(WaitingPass(detector, TimeRead::kCycle, now + sim::UsToTicks(1011)), kStep);
    }
}

}  // namespace
