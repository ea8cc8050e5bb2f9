/*
 * Checks the parts of the speed loop one at a time: the PI step with its anti-windup, the friction
 * feed-forward with its startup boost, and the slew limits of the Iq and speed references. Most
 * tests are tables of worked integer results, so truncation and limits are pinned exactly. The
 * friction tests differ: the feed-forward keeps its state in variables owned by the caller, so the
 * fixture holds them and the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "control/friction_feedforward.h"
#include "control/iq_slew.h"
#include "control/speed_command.h"
#include "control/speed_pi.h"

namespace {

TEST(SpeedPiTest, WorkedUpdates)
{
    const struct {
        int32_t error, feedforward;
        int64_t integral_before;
        int32_t output, p, i;
        int64_t integral_after;
        uint8_t anti_windup, integral_limited;
    } cases[] = {
        {100, 0, 0, 10, 10, 0, 800, 0, 0},
        {-9, 0, 0, 0, 0, 0, -72, 0, 0},  // -234/256 truncates to 0
        {-10, 0, 0, -1, -1, 0, -80, 0, 0},
        {100, 12, 1966080, 41, 10, 30, 1966080, 1, 1},  // clamped, then blocked at 52 > 41
        {-100, 12, 1966080, 31, -10, 29, 1965280, 0, 0},
        {100, 12, 1900000, 41, 10, 28, 1900000, 1, 0},  // blocked: I is the old integrator
        {-100, -12, -1966080, -41, -10, -30, -1966080, 1, 1},
        {-2000, 0, 0, -41, -203, 0, 0, 1, 0},
        {100, -60, 0, -41, 10, 0, 800, 0, 0},  // beyond the limit against the error: integrates
    };
    for (const auto& c : cases) {
        int64_t integral = c.integral_before;
        // The odd starting values prove that the call writes every output, also when the result is
        // 0.
        int32_t p = 99, i = 99;
        uint8_t aw = 9, limited = 9;
        const int32_t out = SpeedPi_Update(c.error, c.feedforward, SPEED_IQ_NEAR_LIMIT_COUNTS,
                                           &integral, &p, &i, &aw, &limited);
        EXPECT_EQ(out, c.output) << "error " << c.error;
        EXPECT_EQ(p, c.p) << "error " << c.error;
        EXPECT_EQ(i, c.i) << "error " << c.error;
        EXPECT_EQ(integral, c.integral_after) << "error " << c.error;
        EXPECT_EQ(aw, c.anti_windup) << "error " << c.error;
        EXPECT_EQ(limited, c.integral_limited) << "error " << c.error;
    }
}

// The limit is passed as a positive magnitude and applies to both signs; a value on the limit
// passes unchanged.
TEST(SpeedPiTest, ClampIsSymmetric)
{
    EXPECT_EQ(Speed_Clamp(52, 41), 41);
    EXPECT_EQ(Speed_Clamp(-52, 41), -41);
    EXPECT_EQ(Speed_Clamp(-41, 41), -41);
}

// The boost state of one run, driven one speed update at a time.
class FrictionTest : public ::testing::Test {
protected:
    // Passes the fixture's variables to each call, so state carries over from one Update to the
    // next within a test. GoogleTest builds a new fixture per test, so none carries over between
    // tests.
    int32_t Update(int32_t ref, int32_t measured, uint32_t stage = 1)
    {
        return Speed_FrictionFeedforward(stage, ref, measured, &state_, &updates_, &active_,
                                         &confirm_, &reason_);
    }

    uint8_t state_ = 0;
    uint32_t updates_ = 0;
    // Starting at 9 shows that a call sets the active flag and the release reason even when both
    // are 0.
    uint8_t active_ = 9;
    uint32_t confirm_ = 0;
    uint8_t reason_ = 9;
};

// The feed-forward has the reference's sign and a magnitude of 12 up to 100, then falls linearly
// to 0 at 200: for 150 it is 12 x 50 / 100 = 6, and for 101 it is 11.88, truncated to 11.
// INT32_MIN is listed because its magnitude does not fit in an int32_t.
TEST_F(FrictionTest, FadesWithTheReferenceOnceReleased)
{
    state_ = SPEED_STARTUP_RELEASED;
    const struct {
        int32_t ref;
        int32_t expected;
    } cases[] = {
        {1, 12},  {100, 12}, {101, 11},  {150, 6},    {199, 0},
        {200, 0}, {6000, 0}, {-150, -6}, {-100, -12}, {INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Update(c.ref, 0), c.expected) << "ref " << c.ref;
        EXPECT_EQ(active_, 0);
        EXPECT_EQ(reason_, 0);
    }
}

TEST_F(FrictionTest, ZeroStageOrZeroReferenceLeavesTheBoostAlone)
{
    state_ = SPEED_STARTUP_BOOSTING;
    updates_ = 7;
    confirm_ = 3;
    EXPECT_EQ(Update(500, 100, 0), 0);
    EXPECT_EQ(Update(0, 100), 0);
    EXPECT_EQ(state_, SPEED_STARTUP_BOOSTING);
    EXPECT_EQ(updates_, 7U);
    EXPECT_EQ(confirm_, 3U);
    EXPECT_EQ(active_, 0);
    // The interrupted boost resumes where it stopped.
    EXPECT_EQ(Update(-30, 0), -20);
    EXPECT_EQ(updates_, 8U);
}

// Below 20 the ordinary value of 12 applies and the state stays unarmed. At 20 the same call arms,
// boosts to 20 and counts its first update, so no step is lost between the two.
TEST_F(FrictionTest, ArmsAtTwentyAndBoostsInTheSameCall)
{
    EXPECT_EQ(Update(19, 0), 12);
    EXPECT_EQ(state_, SPEED_STARTUP_NOT_ARMED);
    EXPECT_EQ(Update(20, 0), 20);
    EXPECT_EQ(state_, SPEED_STARTUP_BOOSTING);
    EXPECT_EQ(updates_, 1U);
    EXPECT_EQ(active_, 1);
}

TEST_F(FrictionTest, ReleasesAfterTwentyFiveUpdatesTurningTheRightWay)
{
    // Reverse run: measured speed counts in the reference's direction.
    for (int i = 1; i <= 24; ++i) {
        ASSERT_EQ(Update(-50, i == 10 ? -59 : -60), -20) << "update " << i;
    }
    EXPECT_EQ(confirm_, 14U);  // the -59 at update 10 restarted the count
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Update(-50, -60), -20);
    }
    // Updates 11 to 24 gave 14 confirmations and the loop ten more, so this is the 25th. The
    // releasing call already returns the ordinary -12, not the boost.
    EXPECT_EQ(Update(-50, -60), -12);
    EXPECT_EQ(reason_, SPEED_RELEASE_BY_SPEED);
    EXPECT_EQ(state_, SPEED_STARTUP_RELEASED);
    EXPECT_EQ(confirm_, 25U);
    // Released for the rest of the run, whatever the reference does.
    EXPECT_EQ(Update(-50, 0), -12);
    EXPECT_EQ(reason_, SPEED_RELEASE_NONE);
}

// The measured speed alternates between 60 and 0, so a confirmation is wiped out by the next
// update and only the time-out can end the boost. Call 251 releases and returns the faded value
// for 150, which is 6.
TEST_F(FrictionTest, StalledMotorReleasesAfterTwoHundredFiftyBoosts)
{
    for (int i = 1; i <= 250; ++i) {
        ASSERT_EQ(Update(150, 60 * (i % 2)), 20) << "update " << i;
    }
    EXPECT_EQ(Update(150, 0), 6);
    EXPECT_EQ(reason_, SPEED_RELEASE_BY_TIMEOUT);
    EXPECT_EQ(active_, 0);
    EXPECT_EQ(state_, SPEED_STARTUP_RELEASED);
}

// The current value has 256 steps per count, the target is in whole counts: 41 is 10496. Moving
// away from zero goes by 96 per call, moving toward it by 512, and a release stops at zero instead
// of crossing in one call. With direction 0 the step is 96 either way, so 100 goes to 4.
TEST(IqSlewTest, RisesSlowlyAndReleasesFast)
{
    const struct {
        int32_t current_q8, target_counts;
        int8_t direction;
        int32_t expected;
    } cases[] = {
        {0, 41, 1, 96},        {10496, 0, 1, 9984},
        {-512, 41, -1, 0},    // toward zero and across: release slew
        {-512, 41, 1, 0},     // the sign of the direction does not matter
        {-512, 41, 0, -416},  // direction 0 always rises
        {0, -41, 0, -96},      {100, 0, 0, 4},
        {10000, 41, 1, 10096}, {10450, 41, 1, 10496},  // the last step lands on the target
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Speed_SlewIqReferenceQ8(c.current_q8, c.target_counts, c.direction), c.expected)
            << c.current_q8 << " -> " << c.target_counts << " dir " << int{c.direction};
    }
}

// 10496 / 96 = 109.3 takes 110 calls and 10496 / 512 = 20.5 takes 21, as the last, shorter step
// lands exactly. The bound of 1000 ends the loop if the slew ever stalls short of its target.
TEST(IqSlewTest, ZeroToFullNearLimitAndBack)
{
    int32_t q8 = 0;
    int updates = 0;
    while (q8 != 41 * 256) {
        q8 = Speed_SlewIqReferenceQ8(q8, 41, 1);
        ASSERT_LT(++updates, 1000);
    }
    EXPECT_EQ(updates, 110);
    updates = 0;
    while (q8 != 0) {
        q8 = Speed_SlewIqReferenceQ8(q8, 0, 1);
        ASSERT_LT(++updates, 1000);
    }
    EXPECT_EQ(updates, 21);
}

// What counts is the magnitude, not the sign of the change: -100 toward 100 first shrinks by 10 to
// -90. A target closer than one step is reached exactly, as in 3 to 0.
TEST(SpeedCommandTest, RampsUpByTwoAndDownByTen)
{
    const struct {
        int32_t current, target, expected;
    } cases[] = {
        {0, 6000, 2},       {6000, 0, 5990}, {100, -100, 90}, {-100, 100, -90}, {-5, -7, -7},
        {6000, 5000, 5990}, {0, -6000, -2},  {5, 7, 7},       {3, 0, 0},        {0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedCommand_SlewReference(c.current, c.target), c.expected)
            << c.current << " -> " << c.target;
    }
}

}  // namespace
