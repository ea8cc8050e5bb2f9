#include "motor/motor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <numeric>
#include <utility>

#include "motor/ripple.h"

namespace bench {

PmsmParams PmsmParamsOf(const MotorParams& params)
{
    PmsmParams out;
    out.resistance_ohm = params.resistance_ohm;
    out.inductance_h = params.inductance_h;
    out.pole_pairs = params.pole_pairs;
    // Torque per ampere of q current is 1.5 x pole pairs x flux linkage, solved here for the flux:
    // 0.105 Nm/A with 7 pole pairs gives 0.105 / 10.5 = 0.01 Wb.
    out.flux_linkage_wb =
        params.torque_constant_nm_per_a / (1.5 * static_cast<double>(params.pole_pairs));
    return out;
}

SupplyParams SupplyParamsOf(const MotorParams& params)
{
    SupplyParams out;
    out.source_v = params.bus_v;
    out.resistance_ohm = params.source_resistance_ohm;
    out.capacitance_f = params.bus_capacitance_f;
    out.sinks_current = params.source_sinks_current;
    out.bleed_resistance_ohm = params.bus_bleed_resistance_ohm;
    return out;
}

DrivetrainParams DrivetrainParamsOf(const MotorParams& params)
{
    DrivetrainParams out;
    out.rotor_inertia_kgm2 = params.rotor_inertia_kgm2;
    out.output_inertia_kgm2 = params.output_inertia_kgm2;
    out.gear_ratio = params.gear_ratio;
    out.coulomb_friction_nm = params.coulomb_friction_nm;
    out.stiction_ratio = params.stiction_ratio;
    out.viscous_friction_nm_s = params.viscous_friction_nm_s;
    out.backlash_rad = params.backlash_rad;
    out.torsional_stiffness_nm_per_rad = params.torsional_stiffness_nm_per_rad;
    out.torsional_damping_ratio = params.torsional_damping_ratio;
    out.output_coulomb_friction_nm = params.output_coulomb_friction_nm;
    out.output_viscous_friction_nm_s = params.output_viscous_friction_nm_s;
    out.cogging_nm = params.cogging_nm;
    // A cogging period wherever a slot edge meets a pole edge again.
    const unsigned gcd = std::gcd(params.cogging_slots, params.cogging_poles);
    out.cogging_periods = gcd == 0U ? 0U : params.cogging_slots / gcd * params.cogging_poles;
    return out;
}

// Both slots are built from the same parameters because StepAhead later copies only the motion
// between them. A grid step is at least one tick, or the grid would never move on and FindNextGrid
// would divide by zero.
Motor::Motor(const MotorParams& params)
    : params_(params),
      inverter_(params.dead_time_knee_a),
      grid_ticks_(std::max<sim::Ticks>(1U, sim::SecondsToTicks(params.max_step_s))),
      states_{State{Pmsm(PmsmParamsOf(params)), Drivetrain(DrivetrainParamsOf(params)),
                    Supply(SupplyParamsOf(params))},
              State{Pmsm(PmsmParamsOf(params)), Drivetrain(DrivetrainParamsOf(params)),
                    Supply(SupplyParamsOf(params))}},
      load_torque_nm_(params.load_torque_nm)
{
    grid_step_ticks_ = grid_ticks_;  // the timer does not count yet
    SetLegs();
    FindNextGrid();
    CommittedChanged();
    ShowCommitted();
}

namespace {

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself; a needless mismatch merely
// rebuilds the legs.
bool SameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// A report's twelve gate flags (high and low driven, high and low on as a plain output,
// three of each) lie side by side: their bytes are compared at once.
constexpr std::size_t kGateFlagsAt = offsetof(sim::PwmState, high_driven);
constexpr std::size_t kGateFlagBytes = 12;
// The memcmp below is right only for this layout, so reordering or widening the flags stops the
// build here.
static_assert(offsetof(sim::PwmState, low_driven) == kGateFlagsAt + 3 &&
              offsetof(sim::PwmState, high_gpio_on) == kGateFlagsAt + 6 &&
              offsetof(sim::PwmState, low_gpio_on) == kGateFlagsAt + 9 && sizeof(bool) == 1);

bool SameGateFlags(const sim::PwmState& a, const sim::PwmState& b)
{
    return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + kGateFlagsAt,
                       reinterpret_cast<const unsigned char*>(&b) + kGateFlagsAt,
                       kGateFlagBytes) == 0;
}

// Everything of a report that sets the legs' drive is the same (the fractions bit for bit).
bool SameDrive(const sim::PwmState& a, const sim::PwmState& b)
{
    return a.counting == b.counting && a.period_ticks == b.period_ticks &&
           SameBits(a.dead_time_s, b.dead_time_s) && SameGateFlags(a, b) &&
           SameBits(a.high_fraction[0], b.high_fraction[0]) &&
           SameBits(a.high_fraction[1], b.high_fraction[1]) &&
           SameBits(a.high_fraction[2], b.high_fraction[2]);
}

}  // namespace

bool Motor::OnPwm(const sim::PwmState& state)
{
    // This has to come before pwm_ and the legs change: the time up to the report belongs to the
    // old drive.
    CommitTo(state.since);
    // Most update events leave the compares as they were: the legs stay as they are.
    const bool same_drive = SameDrive(state, pwm_);
    // The counter starts from its bottom (the firmware restarts it there before it
    // counts), and the timer reports each update event while it counts.
    if (state.counting && (!pwm_.counting || state.period_ticks != pwm_.period_ticks)) {
        // Moved only on a start or a new period; in between, PwmPhase finds the phase by the
        // remainder, however many periods have passed.
        pwm_anchor_ = state.since;
    }
    // Compared before pwm_ is overwritten, as same_drive is.
    const bool same_period =
        state.counting == pwm_.counting && state.period_ticks == pwm_.period_ticks;
    pwm_ = state;
    grid_origin_ = time_;
    if (!same_period) {
        // Rounded up, so that no step exceeds grid_ticks_ by more than the rounding of a point: a
        // period of 1000 ticks with grid_ticks_ 400 takes (1000 + 399) / 400 = 3 steps, each 333
        // ticks with remainder 1.
        steps_per_period_ = (state.counting && state.period_ticks > 0U)
                                ? (state.period_ticks + grid_ticks_ - 1U) / grid_ticks_
                                : 0U;
        grid_step_ticks_ =
            steps_per_period_ == 0U ? grid_ticks_ : state.period_ticks / steps_per_period_;
        grid_step_rem_ = steps_per_period_ == 0U ? 0U : state.period_ticks % steps_per_period_;
    }
    // The grid starts here: its first point is one step on.
    next_grid_ = grid_origin_ + grid_step_ticks_;
    next_grid_rem_ = grid_step_rem_;
    if (!same_drive) {
        SetLegs();
    }
    // Done even when the drive is unchanged, since the ripple scales with the bus voltage, which
    // may have moved since the last report.
    SetEdgeRipple();
    // The committed state is as CommitTo left it.
    ahead_valid_ = false;
    ShowCommitted();
    return !same_drive;
}

void Motor::SetLegs()
{
    Inverter::LegsFromPwm(pwm_, legs_, params_.extra_dead_time_s);
    any_leg_driven_ = std::any_of(std::begin(legs_), std::end(legs_),
                                  [](const LegDrive& leg) { return !Inverter::Floating(leg); });
    ripple_ = params_.switching_ripple && pwm_.counting && AllLegsSwitching(legs_);
}

double Motor::PwmPhase(sim::Ticks at) const
{
    if (pwm_.period_ticks == 0U || at < pwm_anchor_) {
        return 0.0;
    }
    // With the anchor at 200 and a period of 1000, time 2450 gives 2250 % 1000 = 250, a phase of
    // 0.25.
    return static_cast<double>((at - pwm_anchor_) % pwm_.period_ticks) /
           static_cast<double>(pwm_.period_ticks);
}

double Motor::RippleScale(double bus_v) const
{
    const double period_s = sim::TicksToSeconds(pwm_.period_ticks);
    // Volts x seconds / henries gives amperes: 24 V, 50 us and 100 uH make 12 A.
    return bus_v * period_s / params_.inductance_h;
}

void Motor::SetEdgeRipple()
{
    if (!ripple_) {
        return;
    }
    const State& committed = Committed();
    double current_a[3];
    for (unsigned k = 0; k < 3; ++k) {
        current_a[k] = committed.pmsm.CurrentA(winding_of_leg_[k]);
    }
    SwitchedPulses(legs_, current_a, RippleScale(committed.supply.Volts()), inverter_, pulses_);
}

double Motor::ShownRippleA(unsigned leg) const
{
    return bench::LegRippleA(pulses_, leg, PwmPhase(view_time_), RippleScale(BusVolts()));
}

void Motor::FindNextGrid()
{
    const sim::Ticks since = time_ - grid_origin_;
    if (steps_per_period_ == 0U) {
        // The result lies strictly after time_, even from a grid point: with steps of 100, both
        // 200 and 250 ticks since the origin lead to 300.
        next_grid_ = grid_origin_ + (since / grid_ticks_ + 1U) * grid_ticks_;
        return;
    }
    // Point k lies k/n of the way through the period, rounded down to a tick.
    const uint64_t period = pwm_.period_ticks;
    // A first estimate that can be one point short, because the points are rounded down. With
    // period 1000 and 3 steps, 333 ticks give k = 1, whose point is 333 itself; the loop moves on
    // to k = 2, at 666.
    uint64_t k = since * steps_per_period_ / period + 1U;
    while (k * period / steps_per_period_ <= since) {
        ++k;
    }
    next_grid_ = grid_origin_ + k * period / steps_per_period_;
    // Kept so that FindGridAfterNext can carry on from here: 2 x 1000 % 3 = 2.
    next_grid_rem_ = k * period % steps_per_period_;
}

void Motor::FindGridAfterNext()
{
    // From a grid point the next one follows (the points are at least a tick apart).
    if (steps_per_period_ == 0U) {
        next_grid_ += grid_ticks_;
        return;
    }
    next_grid_ += grid_step_ticks_;
    next_grid_rem_ += grid_step_rem_;
    // The remainders add up to whole ticks: steps of 333 remainder 1 reach 333, 666 and then 999
    // with remainder 3, which carries to exactly 1000.
    if (next_grid_rem_ >= steps_per_period_) {
        next_grid_rem_ -= steps_per_period_;
        ++next_grid_;
    }
}

void Motor::StepAhead()
{
    // Both slots have the same parameters: only what moves is copied.
    State& ahead = AheadSlot();
    const State& committed = Committed();
    ahead.pmsm.TakeMotionOf(committed.pmsm);
    ahead.drivetrain.TakeMotionOf(committed.drivetrain);
    ahead.supply.TakeMotionOf(committed.supply);
    // The distance is measured from the committed time, so after a split step only the rest of the
    // way to the grid point is taken.
    Step(ahead, sim::TicksToSeconds(NextGrid() - time_));
    *ahead_view_ = SnapshotOf(ahead);
    ahead_valid_ = true;
}

void Motor::StepCommitted(sim::Ticks to)
{
    // The committed snapshot stays in the ring as the newest past one.
    view_times_[committed_index_ % kViews] = time_;
    if (to == NextGrid()) {
        // The order matters: StepAhead measures from the old time_ and writes through ahead_view_,
        // so it runs before the swap, NextView and the new time. If a look already worked the step
        // out, nothing is computed again.
        LookAhead();
        std::swap(committed_, ahead_slot_);
        NextView();
        time_ = to;
        FindGridAfterNext();
    } else {
        Step(Committed(), sim::TicksToSeconds(to - time_));
        // Moving the ring on first leaves the old snapshot as history; CommittedChanged then
        // writes the split step's result into the next slot, over any look-ahead there.
        NextView();
        CommittedChanged();
        time_ = to;
        // The new time lies between grid points, so the sum in FindGridAfterNext would not do; the
        // grid itself stays where it was.
        FindNextGrid();
    }
    ahead_valid_ = false;
}

void Motor::NextView()
{
    ++committed_index_;
    committed_view_ = ahead_view_;
    // The slot reused is the one seven commits back, beyond the kHistory that ShowPast reads.
    ahead_view_ = &views_[(committed_index_ + 1U) % kViews];
}

void Motor::CommittedChanged()
{
    *committed_view_ = SnapshotOf(Committed());
}

void Motor::ShowCommitted()
{
    view_from_ = committed_view_;
    view_to_ = nullptr;
    view_time_ = time_;
}

void Motor::Changed()
{
    ahead_valid_ = false;
    CommittedChanged();
    ShowCommitted();
}

void Motor::CommitTo(sim::Ticks at)
{
    // A time at or before the committed one steps nothing: committed motion is not undone.
    while (time_ < at) {
        StepCommitted(std::min(NextGrid(), at));
    }
    ShowCommitted();
}

void Motor::StepAndShow(sim::Ticks at)
{
    // A look exactly on a grid point commits it and then shows it unblended, as `at` equals time_
    // below.
    while (NextGrid() <= at) {
        StepCommitted(NextGrid());
    }
    if (at < time_ && ShowPast(at)) {
        return;
    }
    // Also reached when ShowPast finds nothing old enough: the committed state is then shown, with
    // its own time as the view's.
    if (at <= time_) {
        ShowCommitted();
        return;
    }
    LookAhead();
    ShowBetween(*committed_view_, time_, *ahead_view_, NextGrid(), at);
}

bool Motor::ShowPast(sim::Ticks at)
{
    // Newest first: each past state with the one that followed it.
    const Snapshot* later = committed_view_;
    sim::Ticks later_time = time_;
    // Before kHistory commits have come, the other slots hold no past state; the limit also keeps
    // the index below from going under zero.
    const std::size_t history = std::min(committed_index_, kHistory);
    for (std::size_t n = 0; n < history; ++n) {
        const std::size_t past = (committed_index_ - 1U - n) % kViews;
        const sim::Ticks past_time = view_times_[past];
        if (past_time <= at) {
            // ShowBetween divides by the distance between the two times, so a pair at one time
            // cannot be blended.
            if (past_time == later_time) {
                return false;
            }
            // With commits at 100, 200 and 300, a look at 250 stops at 200 and blends it halfway
            // with 300.
            ShowBetween(views_[past], past_time, *later, later_time, at);
            return true;
        }
        later = &views_[past];
        later_time = past_time;
    }
    return false;
}

Motor::Snapshot Motor::SnapshotOf(const State& state)
{
    Snapshot snapshot{};
    for (unsigned k = 0; k < 3; ++k) {
        snapshot.current_a[k] = state.pmsm.CurrentA(k);
    }
    snapshot.angle_rad = state.drivetrain.MotorAngleRad();
    snapshot.speed_rad_s = state.drivetrain.MotorSpeedRadS();
    snapshot.output_at_motor_rad = state.drivetrain.OutputAtMotorRad();
    snapshot.output_speed_rad_s = state.drivetrain.OutputSpeedAtMotorRadS();
    snapshot.bus_v = state.supply.Volts();
    return snapshot;
}

// Works on whichever slot it is given, with the current legs, load and faults. The windings go
// first, at the angle and bus voltage from the step's start; the drive train then takes their
// torque, and the supply their bus current. An open motor keeps the torque at zero, so only load
// and friction act on the drive train.
void Motor::Step(State& state, double dt_s) const
{
    double torque_nm = 0.0;
    if (disconnected_) {
        state.pmsm.Open();
    } else if (!AnyLegDriven()) {
        state.pmsm.FreeWheel(dt_s, state.supply.Volts());
        torque_nm = state.pmsm.TorqueNm(ElectricalAngleOf(state));
    } else {
        // The step's calls of the library first, each reading what it needs only then, so
        // that little is live across them: the diode signs, the phase angles.
        SmoothSign signs[3];
        state.pmsm.DiodeSigns(inverter_, winding_legs_, signs);
        double sin_k[3];
        Pmsm::PhaseSines(ElectricalAngleOf(state), sin_k);
        const double omega_e =
            static_cast<double>(params_.pole_pairs) * state.drivetrain.MotorSpeedRadS();
        torque_nm =
            state.pmsm.Step(dt_s, omega_e, signs, sin_k, winding_legs_, state.supply.Volts());
    }
    state.drivetrain.Step(dt_s, torque_nm, load_torque_nm_);
    state.supply.Step(dt_s, state.pmsm.BusCurrentA());
}

void Motor::SetMotorAngle(double motor_angle_rad)
{
    Committed().drivetrain.SetAngle(motor_angle_rad);
    Changed();
}

void Motor::SetElectricalOffset(double offset_rad)
{
    electrical_offset_rad_ = offset_rad;
    Changed();
}

void Motor::SetDisconnected(bool disconnected)
{
    disconnected_ = disconnected;
    Changed();
}

void Motor::SetLocked(bool locked)
{
    Committed().drivetrain.SetLocked(locked);
    Changed();
}

void Motor::SetLoadTorque(double output_nm)
{
    load_torque_nm_ = output_nm;
    Changed();
}

double Motor::ElectricalAngleOf(const State& state) const
{
    return static_cast<double>(params_.pole_pairs) * state.drivetrain.MotorAngleRad() +
           electrical_offset_rad_;
}

double Motor::ElectricalAngleRad() const
{
    return static_cast<double>(params_.pole_pairs) * MotorAngleRad() + electrical_offset_rad_;
}

double Motor::TorqueNm() const
{
    // The torque of the currents shown, at the angle shown.
    const double theta = ElectricalAngleRad();
    // The projection of the three currents on the q axis, without the 2/3 that follows below.
    // Currents of 2 A amplitude wholly on that axis sum to 3, and 2/3 makes that 2 A again; at
    // 0.105 Nm/A the torque is 0.21 Nm.
    double iq = 0.0;
    for (unsigned k = 0; k < 3; ++k) {
        iq -= WindingCurrentA(k) * std::sin(theta - 2.0 * std::numbers::pi * k / 3.0);
    }
    return 1.5 * static_cast<double>(params_.pole_pairs) * PmsmParamsOf(params_).flux_linkage_wb *
           2.0 / 3.0 * iq;
}

void Motor::SetPhaseSwap(bool swapped)
{
    const std::array<unsigned, 3> leg_of_winding =
        swapped ? std::array<unsigned, 3>{0U, 2U, 1U} : std::array<unsigned, 3>{0U, 1U, 2U};
    for (unsigned k = 0; k < 3; ++k) {
        // The windings point into legs_, so a later SetLegs reaches them without rewiring. Both
        // maps change together: one feeds the windings in Step, the other finds the current that
        // LegCurrentA reports.
        winding_legs_[k] = &legs_[leg_of_winding[k]];
        winding_of_leg_[leg_of_winding[k]] = k;
    }
}

}  // namespace bench
