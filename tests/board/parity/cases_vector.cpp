// Angles, sine, transforms, modulation and unit conversions: every 16-bit angle and
// reading exhaustively, the rest over generated currents and commands.
#include "parity.h"
#include "vector/angle.h"
#include "vector/modulation.h"
#include "vector/phase_current.h"
#include "vector/transforms.h"

namespace {

// Mostly bench-sized values, sometimes anything up to magnitude 2^24.
int32_t CurrentCounts(Rng& rng)
{
    // Takes two draws per call, the selector and then the value. Only the third case goes beyond
    // 5000, up to 16777216 either way, to put large intermediate products within reach.
    switch (rng.Next() % 4U) {
        case 0U:
            return rng.I32(-8, 8);
        case 1U:
            return rng.I32(-5000, 5000);
        case 2U:
            return rng.I32(-(1 << 24), 1 << 24);
        default:
            return rng.I32(-300, 300);
    }
}

}  // namespace

void Parity_Angles()
{
    Digest wrap;
    Rng rng(0x0A11u);
    uint32_t wrap_cases = 0U;
    // Covers more than four turns of 16384 on both sides of zero, so negative input and repeated
    // wrapping are both met.
    for (int32_t v = -70000; v <= 70000; ++v) {
        wrap.U16(Vector_WrapRaw14(v));
        ++wrap_cases;
    }
    // INT32_MAX ends in fourteen one bits and INT32_MAX - 16383 in fourteen zero bits, so these
    // two are the last and first position of the highest turn.
    const int32_t wrap_edges[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 16383};
    for (int32_t v : wrap_edges) {
        wrap.U16(Vector_WrapRaw14(v));
        ++wrap_cases;
    }
    for (uint32_t i = 0U; i < 100000U; ++i) {
        wrap.U16(Vector_WrapRaw14(rng.AnyI32()));
        ++wrap_cases;
    }
    Parity_Report("Vector_WrapRaw14", wrap_cases, wrap);

    Digest delta;
    uint32_t delta_cases = 0U;
    for (uint32_t current = 0U; current < 65536U; current += 7U) {
        // The multiplication scatters the partner over all 16 bits without using the generator: 7
        // gives 283521, cut to 21377. The largest product still fits in 32 bits.
        const auto previous = static_cast<uint16_t>((current * 40503U) & 0xFFFFU);
        delta.I32(Vector_WrappedDelta(static_cast<uint16_t>(current), previous));
        delta.I32(Vector_WrappedDelta(static_cast<uint16_t>(current), 0U));
        delta.I32(Vector_WrappedDelta(0U, static_cast<uint16_t>(current)));
        delta_cases += 3U;
    }
    for (uint32_t i = 0U; i < 100000U; ++i) {
        const uint16_t a = static_cast<uint16_t>(rng.U16() & 0x3FFFU);
        // Pairs a 14-bit reading with one up to 9000 counts away, just over the half turn of 8192,
        // so the sign change of the shortest way is crossed. The sum has to be wrapped before the
        // cast: 100 - 300 is -200, which a plain cast would turn into 65336.
        delta.I32(Vector_WrappedDelta(
            a, static_cast<uint16_t>(Vector_WrapRaw14(a + rng.I32(-9000, 9000)))));
        ++delta_cases;
    }
    Parity_Report("Vector_WrappedDelta", delta_cases, delta);

    Digest sine;
    Digest electrical;
    // One loop fills two digests, so a difference can still be traced to one of the two functions.
    for (uint32_t angle = 0U; angle < 65536U; ++angle) {
        sine.I16(Vector_SinQ15(static_cast<uint16_t>(angle)));
        electrical.U16(Vector_ElectricalAngle(static_cast<uint16_t>(angle)));
    }
    Parity_Report("Vector_SinQ15", 65536U, sine);
    Parity_Report("Vector_ElectricalAngle", 65536U, electrical);

    // Checked apart from the sine itself, which tells a wrong table entry from a wrong
    // calculation.
    Digest table;
    for (int16_t entry : vector_sin_lut_48) {
        table.I16(entry);
    }
    Parity_Report("vector_sin_lut_48", VECTOR_SIN_LUT_ENTRIES, table);
}

void Parity_Transforms()
{
    Rng rng(0x7A45u);

    Digest phase;
    uint32_t phase_cases = 0U;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        // Both values are drawn in separate statements to fix their order, which an argument list
        // would leave open.
        const uint16_t raw = rng.U16();
        const uint16_t zero = rng.U16();
        phase.I32(Vector_PhaseCurrent(raw, zero));
        ++phase_cases;
    }
    for (uint32_t raw = 0U; raw < 4096U; ++raw) {
        phase.I32(Vector_PhaseCurrent(static_cast<uint16_t>(raw), 2048U));
        ++phase_cases;
    }
    Parity_Report("Vector_PhaseCurrent", phase_cases, phase);

    Digest milliamp;
    uint32_t milliamp_cases = 0U;
    for (int32_t counts = -5000; counts <= 5000; ++counts) {
        milliamp.I32(Vector_CountsToMilliamp(counts));
        ++milliamp_cases;
    }
    const int32_t milliamp_edges[] = {INT32_MIN, INT32_MAX, 175921, -175921, 175922, -175922};
    for (int32_t counts : milliamp_edges) {
        milliamp.I32(Vector_CountsToMilliamp(counts));
        ++milliamp_cases;
    }
    for (uint32_t i = 0U; i < 100000U; ++i) {
        milliamp.I32(Vector_CountsToMilliamp(rng.AnyI32()));
        ++milliamp_cases;
    }
    Parity_Report("Vector_CountsToMilliamp", milliamp_cases, milliamp);

    Digest park;
    for (uint32_t i = 0U; i < 200000U; ++i) {
        // Set to zero so that an output left unwritten would still digest as a defined value.
        int32_t id = 0;
        int32_t iq = 0;
        int32_t isum = 0;
        // The three currents are independent and need not add up to zero. The angle is the only
        // draw inside the call, so the order stays fixed.
        const int32_t iu = CurrentCounts(rng);
        const int32_t iv = CurrentCounts(rng);
        const int32_t iw = CurrentCounts(rng);
        Sweep_ParkFromPhase(iu, iv, iw, rng.U16(), &id, &iq, &isum);
        park.I32(id);
        park.I32(iq);
        park.I32(isum);
    }
    Parity_Report("Sweep_ParkFromPhase", 200000U, park);

    Digest clamp;
    uint32_t clamp_cases = 0U;
    for (int32_t compare = -3000; compare <= 5000; ++compare) {
        clamp.U16(Vector_ClampCompare(compare));
        ++clamp_cases;
    }
    for (uint32_t i = 0U; i < 50000U; ++i) {
        clamp.U16(Vector_ClampCompare(rng.AnyI32()));
        ++clamp_cases;
    }
    Parity_Report("Vector_ClampCompare", clamp_cases, clamp);

    Digest compares;
    uint32_t compare_cases = 0U;
    // Nine values for each axis and 64 angles give 5184 combinations. INT16_MIN is included
    // because its negation does not fit in 16 bits.
    const int16_t command_edges[] = {0, 1, -1, 850, -850, 2000, -2000, INT16_MAX, INT16_MIN};
    for (int16_t vd : command_edges) {
        for (int16_t vq : command_edges) {
            for (uint32_t angle = 0U; angle < 16384U; angle += 256U) {
                const PhaseCompares_t c = Vector_DqToCompares(static_cast<uint16_t>(angle), vd, vq);
                compares.U16(c.u);
                compares.U16(c.v);
                compares.U16(c.w);
                ++compare_cases;
            }
        }
    }
    for (uint32_t i = 0U; i < 200000U; ++i) {
        // Decided once for both axes, so three commands in four have both within 850 and the rest
        // may use the full 16-bit range.
        const bool in_range = (rng.Next() % 4U) != 0U;
        const auto vd =
            static_cast<int16_t>(in_range ? rng.I32(-850, 850) : rng.I32(-32768, 32767));
        const auto vq =
            static_cast<int16_t>(in_range ? rng.I32(-850, 850) : rng.I32(-32768, 32767));
        // Unlike the grid above, this angle may exceed 16383.
        const PhaseCompares_t c = Vector_DqToCompares(rng.U16(), vd, vq);
        compares.U16(c.u);
        compares.U16(c.v);
        compares.U16(c.w);
        ++compare_cases;
    }
    Parity_Report("Vector_DqToCompares", compare_cases, compares);
}
