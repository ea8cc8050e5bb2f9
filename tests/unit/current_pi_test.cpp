/*
 * Checks the current controller one step at a time: two currents and a q reference go in, two
 * voltages in ticks come out, and the integrators carry over in the state. The expected numbers
 * follow from a proportional gain of 3/4, an integral gain of 4 per count in 1/256 ticks, and a
 * limit of 850 on the sum of both magnitudes. Most cases start from a chosen state and take a
 * single step, so each rule shows by itself. The last test keeps one state through a long random
 * sequence and checks just the bounds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "control/current_pi.h"

namespace {

struct PiResult {
    uint8_t actions;
    int16_t vd;
    int16_t vq;
    uint8_t saturated;
};

// The d axis has no reference argument: it is regulated to zero, so a negative id gives a positive
// vd. `pi` is updated in place.
PiResult Step(CurrentPiState_t* pi, int32_t id, int32_t iq, int32_t iq_ref)
{
    PiResult r{0, 0, 0, 0};
    r.actions = CurrentPi_Step(pi, id, iq, iq_ref, &r.vd, &r.vq, &r.saturated);
    return r;
}

TEST(CurrentPiTest, AtRestEveryActionAndNoOutput)
{
    CurrentPiState_t pi{0, 0};
    const PiResult r = Step(&pi, 0, 0, 0);
    // Zero error lies in both dead bands and both axes leak, so all four action bits are set; the
    // leak leaves a zero integrator at zero.
    EXPECT_EQ(r.actions, 0x0F);
    EXPECT_EQ(r.vd, 0);
    EXPECT_EQ(r.vq, 0);
    EXPECT_EQ(r.saturated, 0);
    EXPECT_EQ(pi.id_integral_q8, 0);
    EXPECT_EQ(pi.iq_integral_q8, 0);
}

TEST(CurrentPiTest, LeakStepsTowardZeroWithoutCrossing)
{
    // The step is 1/256 of the magnitude rounded down, but at least 1: 1000 loses 3, 5 loses 1.
    // Without that minimum a small remainder would never drain. INT32_MIN is here because its
    // magnitude does not fit in 32 bits.
    const struct {
        int32_t value;
        int32_t expected;
    } cases[] = {
        {256, 255},
        {1000, 997},
        {65536, 65280},
        {-300, -299},
        {5, 4},
        {-1, 0},
        {1, 0},
        {0, 0},
        {-217600, -216750},
        {INT32_MIN, INT32_MIN + 8388608},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurrentPi_LeakTowardZero(c.value), c.expected) << c.value;
    }
}

TEST(CurrentPiTest, ClampIsSymmetric)
{
    EXPECT_EQ(CurrentPi_Clamp(300000, 217600), 217600);
    EXPECT_EQ(CurrentPi_Clamp(-300000, 217600), -217600);
    EXPECT_EQ(CurrentPi_Clamp(-5, 217600), -5);
    EXPECT_EQ(CurrentPi_Clamp(7, 0), 0);
}

TEST(CurrentPiTest, LeakedIntegratorFloorsToATick)
{
    // Small negative values make the rounding visible: toward zero, -99/256 would give 0 ticks.
    CurrentPiState_t pi{-100, 0};
    const PiResult r = Step(&pi, 0, 0, 0);
    EXPECT_EQ(pi.id_integral_q8, -99);
    EXPECT_EQ(r.vd, -1);  // floor(-99 / 256)
}

// id = -800 and iq_ref = 800 give raw 600/600; id = 801, iq_ref = 400 give -601/300;
// id = -1134 gives exactly 850 on d.
TEST(CurrentPiTest, VectorLimitScalesBothAxesTowardZero)
{
    // When the magnitudes add up to more than 850, both are scaled by 850 over their sum: -601 and
    // 300 sum to 901, giving -566.98 and 283.02, cut to -566 and 283. In the last case the error
    // of 1134 is integrated after the output is formed; its 4536 would otherwise add 17 ticks and
    // saturate.
    const struct {
        int32_t id, iq, iq_ref;
        int16_t vd, vq;
        uint8_t saturated;
        CurrentPiState_t after;
    } cases[] = {
        {-800, 0, 800, 425, 425, 1, {0, 0}},
        {801, 0, 400, -566, 283, 1, {0, 0}},
        {-1134, 0, 0, 850, 0, 0, {4536, 0}},  // 850 is not saturated and integrates
    };
    for (const auto& c : cases) {
        CurrentPiState_t pi{0, 0};
        const PiResult r = Step(&pi, c.id, c.iq, c.iq_ref);
        EXPECT_EQ(r.vd, c.vd) << "id " << c.id;
        EXPECT_EQ(r.vq, c.vq) << "id " << c.id;
        EXPECT_EQ(r.saturated, c.saturated) << "id " << c.id;
        EXPECT_EQ(pi.id_integral_q8, c.after.id_integral_q8) << "id " << c.id;
        EXPECT_EQ(pi.iq_integral_q8, c.after.iq_integral_q8) << "id " << c.id;
    }
}

TEST(CurrentPiTest, UnderSaturationOnlyIntegrationBackInsideIsAllowed)
{
    // q integrator at 800 ticks and a 300-tick d demand saturate the vector with
    // raw_q > limited_q > 0.
    const struct {
        int32_t iq;
        int32_t expected_iq_integral;
    } cases[] = {
        {0, 204800},   // error +10 would wind further out: unchanged
        {20, 204760},  // error -10 pulls back inside: -40
    };
    for (const auto& c : cases) {
        CurrentPiState_t pi{0, 800 * 256};
        // With iq = 0 the q demand is 800 + 7 = 807 ticks, and with d's 300 the sum is 1107. The d
        // error also pushes outward, so its integrator stays at 0 in both cases.
        const PiResult r = Step(&pi, -400, c.iq, 10);
        EXPECT_EQ(r.saturated, 1) << "iq " << c.iq;
        EXPECT_EQ(pi.iq_integral_q8, c.expected_iq_integral) << "iq " << c.iq;
        EXPECT_EQ(pi.id_integral_q8, 0) << "iq " << c.iq;
    }
}

TEST(CurrentPiTest, QAxisDeadBandAndLeak)
{
    // The band includes 2 and excludes 3. Leaking also needs a zero reference; otherwise an
    // integrator holding a small steady current would drain away.
    const struct {
        int32_t iq_ref, iq;
        uint8_t q_actions;
        int32_t expected_iq_integral;
    } cases[] = {
        {0, 2, PI_ACTION_IQ_DEADBAND | PI_ACTION_IQ_LEAK, 1000 - 3},  // leaks, no integration
        {0, -2, PI_ACTION_IQ_DEADBAND | PI_ACTION_IQ_LEAK, 1000 - 3},
        {0, 3, 0, 1000 - 12},                 // outside the band: integrates -3 x 4
        {1, 0, PI_ACTION_IQ_DEADBAND, 1000},  // inside the band, nonzero reference: no leak
    };
    for (const auto& c : cases) {
        CurrentPiState_t pi{0, 1000};
        // An id of 50 is far outside the band, so neither d bit may appear.
        const PiResult r = Step(&pi, 50, c.iq, c.iq_ref);
        EXPECT_EQ(r.actions & (PI_ACTION_IQ_DEADBAND | PI_ACTION_IQ_LEAK), c.q_actions)
            << "ref " << c.iq_ref << " iq " << c.iq;
        EXPECT_EQ(pi.iq_integral_q8, c.expected_iq_integral)
            << "ref " << c.iq_ref << " iq " << c.iq;
        EXPECT_EQ(r.actions & (PI_ACTION_ID_DEADBAND | PI_ACTION_ID_LEAK), 0);
    }
}

TEST(CurrentPiTest, IntegratorsAtTheirClampStayThere)
{
    // Errors that push each axis further out: +3 on d at +limit, -3 on q at -limit.
    CurrentPiState_t pi{PI_INTEGRAL_LIMIT_Q8, -PI_INTEGRAL_LIMIT_Q8};
    // An error of 3 is just outside the q band; at 2, with the reference at zero, the q integrator
    // would leak 850 instead of staying. The integrators alone ask for 850 ticks on each axis, so
    // the output is saturated as well.
    Step(&pi, -3, 3, 0);
    EXPECT_EQ(pi.id_integral_q8, 217600);
    EXPECT_EQ(pi.iq_integral_q8, -217600);
}

// Whatever the currents, a run's sequence of steps keeps the vector inside the
// 850-tick diamond and both integrators inside their clamp.
TEST(CurrentPiTest, OutputAndIntegratorsStayBoundedForAnyInput)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> realistic(-9000, 9000);
    std::uniform_int_distribution<int32_t> reference(-82, 82);
    std::uniform_int_distribution<int> kind(0, 3);
    // The state is not reset between steps, so bounds must also hold from whatever the earlier
    // inputs left behind.
    CurrentPiState_t pi{0, 0};
    for (int i = 0; i < 200000; ++i) {
        const int k = kind(rng);
        // Kind 0 draws from the full range, where a reference minus a current can exceed 32 bits.
        // Kind 1 keeps id within 3 counts of zero to reach the d dead band, and kind 2 sets the q
        // reference to zero, which the q leak needs.
        const int32_t id = (k == 0) ? any(rng) : (k == 1) ? realistic(rng) % 4 : realistic(rng);
        const int32_t iq = (k == 0) ? any(rng) : realistic(rng);
        const int32_t iq_ref = (k == 0) ? any(rng) : (k == 2) ? 0 : reference(rng);
        const PiResult r = Step(&pi, id, iq, iq_ref);
        ASSERT_LE(std::abs(r.vd) + std::abs(r.vq), 850) << "step " << i;
        ASSERT_LE(std::abs(pi.id_integral_q8), PI_INTEGRAL_LIMIT_Q8) << "step " << i;
        ASSERT_LE(std::abs(pi.iq_integral_q8), PI_INTEGRAL_LIMIT_Q8) << "step " << i;
        ASSERT_LE(r.saturated, 1);
    }
}

}  // namespace
