#include "control/current_pi.h"

// Errors, terms and integrator candidates are formed in 64 bits: for every input
// whose 32-bit arithmetic would not overflow the results are the same, and extreme
// inputs still give a bounded vector and clamped integrators.

namespace {

constexpr uint32_t kQ8Shift = 8U;

int64_t Abs64(int64_t value)
{
    return (value < 0) ? -value : value;
}

int64_t Clamp64(int64_t value, int64_t limit)
{
    if (value > limit) {
        return limit;
    }
    if (value < -limit) {
        return -limit;
    }
    return value;
}

// Integrates one axis unless the vector limit acted and integrating would push the
// axis further out (a zero component under saturation is left alone).
void IntegrateAxis(int32_t* integral_q8, int64_t integral_error, int64_t raw, int64_t limited,
                   bool is_saturated)
{
    const bool moves_back_inside =
        (raw > limited && integral_error < 0) || (raw < limited && integral_error > 0);
    if (is_saturated && !moves_back_inside) {
        return;
    }
    *integral_q8 = static_cast<int32_t>(Clamp64(
        static_cast<int64_t>(*integral_q8) + integral_error * PI_KI_Q8, PI_INTEGRAL_LIMIT_Q8));
}

}  // namespace

int32_t CurrentPi_Clamp(int32_t value, int32_t limit)
{
    if (value > limit) {
        return limit;
    }
    if (value < -limit) {
        return -limit;
    }
    return value;
}

int32_t CurrentPi_LeakTowardZero(int32_t value)
{
    if (value == 0) {
        return 0;
    }
    const int64_t magnitude = Abs64(value);
    int64_t step = magnitude >> PI_ZERO_LEAK_SHIFT;
    if (step <= 0) {
        step = 1;
    }
    return static_cast<int32_t>((value > 0) ? value - step : value + step);
}

uint8_t CurrentPi_Step(CurrentPiState_t* pi, int32_t id, int32_t iq, int32_t iq_ref,
                       int16_t* vd_ticks, int16_t* vq_ticks, uint8_t* saturated)
{
    const int64_t error_d = static_cast<int64_t>(PI_ID_REF_COUNTS) - id;
    const int64_t error_q = static_cast<int64_t>(iq_ref) - iq;
    int64_t integral_error_d = error_d;
    int64_t integral_error_q = error_q;
    uint8_t actions = 0U;
    bool leak_d = false;
    bool leak_q = false;

    if (Abs64(integral_error_d) <= PI_INTEGRAL_DEADBAND_COUNTS) {
        integral_error_d = 0;
        actions |= PI_ACTION_ID_DEADBAND;
    }
    if (Abs64(integral_error_q) <= PI_INTEGRAL_DEADBAND_COUNTS) {
        integral_error_q = 0;
        actions |= PI_ACTION_IQ_DEADBAND;
    }
    // The d reference is zero, so d leaks whenever its current is inside the band.
    if (Abs64(id) <= PI_INTEGRAL_DEADBAND_COUNTS) {
        pi->id_integral_q8 = CurrentPi_LeakTowardZero(pi->id_integral_q8);
        actions |= PI_ACTION_ID_LEAK;
        leak_d = true;
    }
    if (iq_ref == 0 && Abs64(iq) <= PI_INTEGRAL_DEADBAND_COUNTS) {
        pi->iq_integral_q8 = CurrentPi_LeakTowardZero(pi->iq_integral_q8);
        actions |= PI_ACTION_IQ_LEAK;
        leak_q = true;
    }

    // Full errors, leaked integrators; both shifts floor (an error of -1 is -1 tick).
    const int64_t raw_d = ((error_d * PI_KP_Q8) >> kQ8Shift) + (pi->id_integral_q8 >> kQ8Shift);
    const int64_t raw_q = ((error_q * PI_KP_Q8) >> kQ8Shift) + (pi->iq_integral_q8 >> kQ8Shift);

    const int64_t abs_sum = Abs64(raw_d) + Abs64(raw_q);
    int64_t limited_d = raw_d;
    int64_t limited_q = raw_q;
    bool is_saturated = false;
    if (abs_sum > PI_OUTPUT_LIMIT_TICKS) {
        // Same factor on both axes keeps the direction; division truncates toward zero.
        limited_d = raw_d * PI_OUTPUT_LIMIT_TICKS / abs_sum;
        limited_q = raw_q * PI_OUTPUT_LIMIT_TICKS / abs_sum;
        is_saturated = true;
    }

    if (!leak_d) {
        IntegrateAxis(&pi->id_integral_q8, integral_error_d, raw_d, limited_d, is_saturated);
    }
    if (!leak_q) {
        IntegrateAxis(&pi->iq_integral_q8, integral_error_q, raw_q, limited_q, is_saturated);
    }

    *vd_ticks = static_cast<int16_t>(limited_d);
    *vq_ticks = static_cast<int16_t>(limited_q);
    *saturated = is_saturated ? 1U : 0U;
    return actions;
}
