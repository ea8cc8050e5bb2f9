// The control laws: the current PI and the speed and position laws, as single calls
// over generated inputs and as long runs of calls that carry their state, so the
// integrators, clamps and the start-up boost go through every branch.
#include "control/current_pi.h"
#include "control/friction_feedforward.h"
#include "control/iq_slew.h"
#include "control/position.h"
#include "control/speed_command.h"
#include "control/speed_pi.h"
#include "parity.h"

namespace {

// Errors and currents: around the dead band, in the bench's range, and far out.
int32_t Counts(Rng& rng)
{
    // The first draw picks the range and the second the value, so the narrow ranges come up as
    // often as the wide one. A single draw over the widest range would hardly ever land within 4
    // of zero.
    switch (rng.Next() % 5U) {
        case 0U:
            return rng.I32(-4, 4);
        case 1U:
            return rng.I32(-200, 200);
        case 2U:
            return rng.I32(-3000, 3000);
        case 3U:
            return rng.I32(-(1 << 26), 1 << 26);
        default:
            return 0;
    }
}

// About a quarter of the results are small, a quarter sit exactly on a bound, where clamping is
// decided, and the rest fall anywhere between. The limit must not be negative.
int32_t Integrator(Rng& rng, int32_t limit)
{
    switch (rng.Next() % 4U) {
        case 0U:
            return rng.I32(-300, 300);
        case 1U:
            return (rng.Next() % 2U) != 0U ? limit : -limit;
        default:
            return rng.I32(-limit, limit);
    }
}

// Serves for speeds, targets and speed errors alike. The widest range lies far beyond the others,
// and the default makes an exact zero common.
int32_t SpeedRpmX10(Rng& rng)
{
    switch (rng.Next() % 5U) {
        case 0U:
            return rng.I32(-250, 250);
        case 1U:
            return rng.I32(-8000, 8000);
        case 2U:
            return rng.I32(-70, 70);
        case 3U:
            return rng.I32(-(1 << 24), 1 << 24);
        default:
            return 0;
    }
}

// The integrators are digested along with the outputs, so a difference in the carried state shows
// at the step where it arises, even if the outputs still agree. The step updates pi in place,
// which lets a caller chain calls into a run.
void DigestPiStep(Digest& d, CurrentPiState_t* pi, int32_t id, int32_t iq, int32_t iq_ref)
{
    int16_t vd = 0;
    int16_t vq = 0;
    uint8_t saturated = 0U;
    d.U8(CurrentPi_Step(pi, id, iq, iq_ref, &vd, &vq, &saturated));
    d.I16(vd);
    d.I16(vq);
    d.U8(saturated);
    d.I32(pi->id_integral_q8);
    d.I32(pi->iq_integral_q8);
}

}  // namespace

void Parity_CurrentPi()
{
    // One generator with a fixed seed feeds all the blocks of this function in turn. An extra draw
    // or a changed loop count in one block shifts the inputs, and so the digests, of those after
    // it.
    Rng rng(0xC0BEu);

    Digest clamp;
    for (uint32_t i = 0U; i < 100000U; ++i) {
        const int32_t value = rng.AnyI32();
        const int32_t limit = rng.I32(0, INT32_MAX);
        clamp.I32(CurrentPi_Clamp(value, limit));
        clamp.I32(CurrentPi_Clamp(Counts(rng), PI_INTEGRAL_LIMIT_Q8));
    }
    // Each of the 100000 rounds digests two calls.
    Parity_Report("CurrentPi_Clamp", 200000U, clamp);

    Digest leak;
    uint32_t leak_cases = 0U;
    // Takes every value across zero, 140001 in all; the random values below bring the count to
    // 190001.
    for (int32_t v = -70000; v <= 70000; ++v) {
        leak.I32(CurrentPi_LeakTowardZero(v));
        ++leak_cases;
    }
    for (uint32_t i = 0U; i < 50000U; ++i) {
        leak.I32(CurrentPi_LeakTowardZero(rng.I32(-(1 << 30), 1 << 30)));
        ++leak_cases;
    }
    Parity_Report("CurrentPi_LeakTowardZero", leak_cases, leak);

    // Single steps from arbitrary states inside the invariant.
    Digest single;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        // The state is made anew for each step, so these cases are independent. Braced
        // initialisers are evaluated from left to right, which keeps the two draws in a fixed
        // order.
        CurrentPiState_t pi = {Integrator(rng, PI_INTEGRAL_LIMIT_Q8),
                               Integrator(rng, PI_INTEGRAL_LIMIT_Q8)};
        // A zero reference is forced in about a third of the cases, on top of the zeros that
        // Counts gives.
        const int32_t iq_ref = (rng.Next() % 3U) == 0U ? 0 : Counts(rng);
        // Drawn into locals first: the order in which function arguments are evaluated is left to
        // the compiler, and two builds could otherwise hand the same draws to different
        // parameters.
        const int32_t id = Counts(rng);
        const int32_t iq = Counts(rng);
        DigestPiStep(single, &pi, id, iq, iq_ref);
    }
    Parity_Report("CurrentPi_Step", 200000U, single);

    // Runs of steps: a reference held for a while, currents that drift around it.
    Digest runs;
    uint32_t run_steps = 0U;
    for (uint32_t run = 0U; run < 200U; ++run) {
        CurrentPiState_t pi = {0, 0};
        int32_t iq_ref = 0;
        int32_t id = 0;
        int32_t iq = 0;
        for (uint32_t step = 0U; step < 1000U; ++step) {
            // Changes the reference about once in a hundred steps, so the integrators have time to
            // build up or drain between changes.
            if ((rng.Next() % 100U) == 0U) {
                iq_ref = (rng.Next() % 3U) == 0U ? 0 : rng.I32(-82, 82);
            }
            const int32_t id_noise = rng.I32(-3, 3);
            const int32_t iq_noise = rng.I32(-3, 3);
            id = CurrentPi_Clamp(id + id_noise, 400);
            // Each step closes an eighth of the gap: from 0 towards 80 it adds 10, plus the noise.
            // The division truncates, so a gap below 8 gives no pull. The voltages are not fed
            // back, so a difference in them leaves the input currents as they were.
            iq = CurrentPi_Clamp(iq + iq_noise + (iq_ref - iq) / 8, 400);
            DigestPiStep(runs, &pi, id, iq, iq_ref);
            ++run_steps;
        }
    }
    Parity_Report("CurrentPi_Step runs", run_steps, runs);
}

void Parity_SpeedLaws()
{
    Rng rng(0x5BEEDu);

    Digest clamp;
    for (uint32_t i = 0U; i < 100000U; ++i) {
        const int32_t value = rng.AnyI32();
        const int32_t limit = rng.I32(0, INT32_MAX);
        clamp.I32(Speed_Clamp(value, limit));
    }
    Parity_Report("Speed_Clamp", 100000U, clamp);

    Digest pi;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        const int32_t limit =
            (rng.Next() % 2U) != 0U ? SPEED_IQ_NEAR_LIMIT_COUNTS : SPEED_IQ_FAR_LIMIT_COUNTS;
        // Drawn from twice the allowed range, so some updates start with an integral already
        // beyond its limit; about a quarter are then put exactly on a bound.
        int64_t integral = rng.Range(-2 * SPEED_INTEGRAL_LIMIT_Q16, 2 * SPEED_INTEGRAL_LIMIT_Q16);
        if ((rng.Next() % 4U) == 0U) {
            integral =
                (rng.Next() % 2U) != 0U ? SPEED_INTEGRAL_LIMIT_Q16 : -SPEED_INTEGRAL_LIMIT_Q16;
        }
        int32_t p = 0;
        int32_t i_counts = 0;
        uint8_t anti_windup = 0U;
        uint8_t limited = 0U;
        const int32_t error = SpeedRpmX10(rng);
        const int32_t feedforward = rng.I32(-20, 20);
        // The integral goes in and comes back changed, so its new value is digested with the
        // outputs.
        pi.I32(SpeedPi_Update(error, feedforward, limit, &integral, &p, &i_counts, &anti_windup,
                              &limited));
        pi.I64(integral);
        pi.I32(p);
        pi.I32(i_counts);
        pi.U8(anti_windup);
        pi.U8(limited);
    }
    Parity_Report("SpeedPi_Update", 200000U, pi);

    // The boost state machine over runs: references that arm it, measured speeds that
    // confirm a release or never do, zero references that pause it.
    Digest friction;
    uint32_t friction_cases = 0U;
    for (uint32_t run = 0U; run < 400U; ++run) {
        // These three carry the state machine from step to step and are reset only between runs.
        uint8_t state = 0U;
        uint32_t updates = 0U;
        uint32_t confirm = 0U;
        const int32_t sign = (run % 2U) != 0U ? 1 : -1;
        // Every fifth run is stalled. As the sign alternates from run to run, stalls occur in both
        // directions: run 0 is negative, run 5 positive.
        const bool stalled = (run % 5U) == 0U;
        for (uint32_t step = 0U; step < 600U; ++step) {
            // Set to a fixed pattern before each call, so an output the function leaves alone
            // gives the same digest everywhere.
            uint8_t active = 0xAAU;
            uint8_t reason = 0xAAU;
            const uint32_t stage = (step < 20U) ? 0U : 1U;
            int32_t ref = sign * rng.I32(0, 260);
            if ((rng.Next() % 10U) == 0U) {
                ref = 0;
            }
            int32_t measured = rng.I32(-10, 10);
            if (!stalled) {
                // Moves the speed mostly in the direction of the reference, between 30 against it
                // and 130 along it. A stalled run stays within 10 of zero.
                measured += sign * rng.I32(-20, 120);
            }
            friction.I32(Speed_FrictionFeedforward(stage, ref, measured, &state, &updates, &active,
                                                   &confirm, &reason));
            friction.U8(state);
            friction.U32(updates);
            friction.U8(active);
            friction.U32(confirm);
            friction.U8(reason);
            ++friction_cases;
        }
    }
    Parity_Report("Speed_FrictionFeedforward", friction_cases, friction);

    Digest iq_slew;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        const auto direction = static_cast<int8_t>(rng.I32(-1, 1));
        // 30000 in Q8 is about 117, a little beyond the targets' 100, so some cases start outside
        // the range of targets.
        const int32_t current_q8 = rng.I32(-30000, 30000);
        const int32_t target = rng.I32(-100, 100);
        iq_slew.I32(Speed_SlewIqReferenceQ8(current_q8, target, direction));
    }
    Parity_Report("Speed_SlewIqReferenceQ8", 200000U, iq_slew);

    Digest command;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        const int32_t current = SpeedRpmX10(rng);
        const int32_t target = SpeedRpmX10(rng);
        command.I32(SpeedCommand_SlewReference(current, target));
    }
    Parity_Report("SpeedCommand_SlewReference", 200000U, command);
}

void Parity_PositionLaws()
{
    Rng rng(0x9051u);

    Digest degrees;
    uint32_t degree_cases = 0U;
    // The sweep gives 2001 cases, and the random angles below bring the count to 52001.
    for (int32_t deg = -1000; deg <= 1000; ++deg) {
        degrees.I32(Position_OutputDegreesToMotorCounts(deg));
        ++degree_cases;
    }
    for (uint32_t i = 0U; i < 50000U; ++i) {
        degrees.I32(Position_OutputDegreesToMotorCounts(rng.I32(-(1 << 20), 1 << 20)));
        ++degree_cases;
    }
    Parity_Report("Position_OutputDegreesToMotorCounts", degree_cases, degrees);

    Digest limit;
    Digest reference;
    uint32_t error_cases = 0U;
    // Steps of 3 cover the range in 93334 values, the last being 139999. Both functions get the
    // same errors, so one count serves both reports.
    for (int32_t error = -140000; error <= 140000; error += 3) {
        limit.I32(Position_IqLimitCounts(error));
        reference.I32(Position_SpeedReferenceRpmX10(error));
        ++error_cases;
    }
    for (uint32_t i = 0U; i < 100000U; ++i) {
        const int32_t error = rng.I32(-(1 << 30), 1 << 30);
        limit.I32(Position_IqLimitCounts(error));
        reference.I32(Position_SpeedReferenceRpmX10(error));
        ++error_cases;
    }
    Parity_Report("Position_IqLimitCounts", error_cases, limit);
    Parity_Report("Position_SpeedReferenceRpmX10", error_cases, reference);

    Digest slew;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        // Both ends come from the same mixed ranges, so the pairs include equal values, sign
        // changes and very large gaps.
        const int32_t current = SpeedRpmX10(rng);
        const int32_t target = SpeedRpmX10(rng);
        slew.I32(Position_SlewSpeedReference(current, target));
    }
    Parity_Report("Position_SlewSpeedReference", 200000U, slew);
}
