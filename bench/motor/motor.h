// The bench's motor: the inverter driven by the timer's gate signals, the PMSM windings
// and the drive train behind them, integrated in virtual time.
//
// The integration follows a grid that starts at each PWM report: while the timer counts,
// its period divided evenly into the fewest steps no longer than `max_step_s` (the
// timer reports each update event, so a period's last step ends at the next report and
// none is split); otherwise steps of `max_step_s`. A step is split only where the bridge
// changes within a period or the motor does (a fault, through CommitTo). Looking
// at the motor between grid points (an ADC sample, an angle reading, a trace row)
// interpolates between the last grid point and the next, so what is looked at, and how
// often, never changes the motor's course: the same script gives the same bytes with or
// without a trace.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "motor/drivetrain.h"
#include "motor/inverter.h"
#include "motor/motor_params.h"
#include "motor/pmsm.h"
#include "motor/ripple.h"
#include "motor/supply.h"
#include "sim/plant.h"

namespace bench {

class Motor {
public:
    explicit Motor(const MotorParams& params);
    // What the getters show points into the motor's own records.
    Motor(const Motor&) = delete;
    Motor& operator=(const Motor&) = delete;

    // The bridge as commanded from state.since on; the motor first runs up to then
    // under the previous state. Returns whether the report changed the bridge's drive
    // (most update events leave it as it was).
    bool OnPwm(const sim::PwmState& state);
    // The motor as it is at `at` (a time before the last commit shows the motor then).
    void AdvanceTo(sim::Ticks at)
    {
        // Most looks fall between the committed state and its look-ahead (the first of
        // them after a commit works the look-ahead out).
        if (time_ < at && at < next_grid_) {
            LookAhead();
            ShowBetween(*committed_view_, time_, *ahead_view_, next_grid_, at);
            return;
        }
        StepAndShow(at);
    }
    // Runs the motor up to exactly `at`, so a change made now acts from now on.
    void CommitTo(sim::Ticks at);
    // The time of what the getters show.
    sim::Ticks Time() const { return view_time_; }

    // Current out of inverter leg `leg` (0 = U, 1 = V, 2 = W) [A]: what the current
    // sensor of that phase measures.
    double LegCurrentA(unsigned leg) const
    {
        return leg < 3U ? WindingCurrentA(winding_of_leg_[leg]) : 0.0;
    }
    // The PWM ripple on that current at the time shown (0 unless the bench models it, all
    // three legs switch and the timer runs): the sensed current is the sum.
    double LegRippleA(unsigned leg) const { return ripple_ ? ShownRippleA(leg) : 0.0; }
    double WindingCurrentA(unsigned winding) const
    {
        return Shown([winding](const Snapshot& s) { return s.current_a[winding]; });
    }
    // Logical motor and output angles [rad] and speeds [rad/s], positive forward.
    double MotorAngleRad() const
    {
        return Shown([](const Snapshot& s) { return s.angle_rad; });
    }
    double MotorSpeedRadS() const
    {
        return Shown([](const Snapshot& s) { return s.speed_rad_s; });
    }
    double OutputAngleRad() const
    {
        return Shown([](const Snapshot& s) { return s.output_at_motor_rad; }) / params_.gear_ratio;
    }
    double OutputSpeedRadS() const
    {
        return Shown([](const Snapshot& s) { return s.output_speed_rad_s; }) / params_.gear_ratio;
    }
    // The bus voltage [V].
    double BusVolts() const
    {
        return Shown([](const Snapshot& s) { return s.bus_v; });
    }
    // The rotor's electrical angle: pole pairs x motor angle + the magnet's offset.
    double ElectricalAngleRad() const;
    double TorqueNm() const;
    const sim::PwmState& Pwm() const { return pwm_; }
    double GearRatio() const { return params_.gear_ratio; }
    bool AnyLegDriven() const { return any_leg_driven_; }

    // Rotor position at the start [rad, logical] and where its d axis lies then. The
    // changes below act from the last commit: CommitTo(now) first.
    void SetMotorAngle(double motor_angle_rad);
    void SetElectricalOffset(double offset_rad);

    // Faults.
    void SetDisconnected(bool disconnected);
    void SetLocked(bool locked);
    // Windings V and W on each other's leg.
    void SetPhaseSwap(bool swapped);
    void SetLoadTorque(double output_nm);
    double LoadTorqueNm() const { return load_torque_nm_; }

private:
    struct State {
        Pmsm pmsm;
        Drivetrain drivetrain;
        Supply supply;
    };
    // What a view needs of a state, and what the getters show.
    // The angle and the speed first, in the order the drive train keeps them: a snapshot
    // taken just after a step then copies each pair as the step wrote it.
    struct Snapshot {
        double angle_rad;
        double speed_rad_s;
        double output_at_motor_rad;
        double output_speed_rad_s;
        double current_a[3];
        double bus_v;
    };
    static Snapshot SnapshotOf(const State& state);
    // A value of the view: the snapshot shown, or the blend of the two it lies between
    // (worked out as it is asked for: a look mostly wants one value of the view).
    template <typename Value>
    double Shown(Value value) const
    {
        const double x = value(*view_from_);
        if (view_to_ == nullptr) {
            return x;
        }
        return x + (value(*view_to_) - x) * view_fraction_;
    }
    // The counter's phase in its period at `at`: 0 at the bottom, 1/2 at the peak.
    double PwmPhase(sim::Ticks at) const;
    // Vbus x T / L: the scale of the ripple.
    double RippleScale(double bus_v) const;
    // The legs from the report in pwm_.
    void SetLegs();
    void SetEdgeRipple();
    double ShownRippleA(unsigned leg) const;
    void Step(State& state, double dt_s) const;
    // The rotor's electrical angle in `state`.
    double ElectricalAngleOf(const State& state) const;
    void StepCommitted(sim::Ticks to);
    // The ring moves on by one commit: the look-ahead's snapshot is the committed one.
    void NextView();
    // The first grid point after the committed time, kept as time and the grid move.
    sim::Ticks NextGrid() const { return next_grid_; }
    void FindNextGrid();
    void FindGridAfterNext();  // the committed time is NextGrid()'s
    // The committed state and the slot beside it, where the look-ahead is computed: a
    // commit to the next grid point takes the look-ahead by swapping the two.
    State& Committed() { return *committed_; }
    const State& Committed() const { return *committed_; }
    State& AheadSlot() { return *ahead_slot_; }
    // The committed state stepped to the next grid point (in AheadSlot), computed once per
    // grid step; most looks find it there.
    void LookAhead()
    {
        if (!ahead_valid_) {
            StepAhead();
        }
    }
    void StepAhead();
    void ShowCommitted();
    // The view at `at`, between the states at `t0` and `t1` (t0 <= at < t1); a and b
    // stay where they are until the next view.
    void ShowBetween(const Snapshot& a, sim::Ticks t0, const Snapshot& b, sim::Ticks t1,
                     sim::Ticks at)
    {
        view_from_ = &a;
        view_to_ = &b;
        view_fraction_ = static_cast<double>(at - t0) / static_cast<double>(t1 - t0);
        view_time_ = at;
    }
    // AdvanceTo's way when the motor has to step first, or the look lies elsewhere.
    void StepAndShow(sim::Ticks at);
    // The view at a time before the committed one, from the recent commits; false if
    // `at` is older than they reach.
    bool ShowPast(sim::Ticks at);
    // The committed state changed.
    void CommittedChanged();
    // Something the next step depends on changed: the look-ahead is stale.
    void Changed();

    MotorParams params_;
    Inverter inverter_;
    sim::Ticks grid_ticks_;
    sim::Ticks grid_origin_ = 0;      // the last PWM report
    uint64_t steps_per_period_ = 0U;  // 0 while the timer does not count
    std::array<State, 2> states_;
    State* committed_ = &states_[0];
    State* ahead_slot_ = &states_[1];
    // What a view needs of a state, kept as the states change: a ring of snapshots in
    // which the committed one is followed by its look-ahead and preceded by those of the
    // last commits before it (newest first), so a commit moves on by one instead of
    // copying snapshots about. Every look between two grid points blends the committed
    // snapshot and the look-ahead's.
    static constexpr std::size_t kViews = 8;  // a power of two above kHistory + 1
    std::array<Snapshot, kViews> views_{};
    // The time of each snapshot the ring keeps of a past commit.
    std::array<sim::Ticks, kViews> view_times_{};
    std::size_t committed_index_ = 0;  // of views_, modulo kViews; counts the commits
    Snapshot* committed_view_ = &views_[0];
    Snapshot* ahead_view_ = &views_[1];
    // The past commits a look at the motor for an instant already passed (an ADC sample
    // asked for when its conversion ends, after something else moved the motor on) can
    // see it at: the last kHistory, fewer until as many commits came (committed_index_).
    static constexpr std::size_t kHistory = 4;
    static_assert(std::has_single_bit(kViews) && kViews > kHistory + 1U);
    bool ahead_valid_ = false;
    sim::Ticks next_grid_ = 0;
    // While the timer counts, point k of the period lies k x period / steps ticks from the
    // grid's origin, rounded down: the whole ticks and the remainder of one step, and the
    // remainder of next_grid_, so the next point takes a sum instead of a division.
    uint64_t grid_step_ticks_ = 0;
    uint64_t grid_step_rem_ = 0;
    uint64_t next_grid_rem_ = 0;
    // The view: view_from_ alone, or blended with view_to_ by view_fraction_.
    const Snapshot* view_from_ = committed_view_;
    const Snapshot* view_to_ = nullptr;
    double view_fraction_ = 0.0;
    sim::PwmState pwm_{};
    LegDrive legs_[3];
    // How the legs switch in this period, the dead time at each edge included (while the
    // ripple is modelled): set at each report from the currents then.
    LegPulse pulses_[3];
    // Of legs_, kept as they change: a leg driven, and the ripple modelled (the bench
    // models it, all three legs switch and the timer runs).
    bool any_leg_driven_ = false;
    bool ripple_ = false;
    // Which leg feeds each winding, and which winding each leg feeds.
    std::array<const LegDrive*, 3> winding_legs_{&legs_[0], &legs_[1], &legs_[2]};
    std::array<unsigned, 3> winding_of_leg_{0U, 1U, 2U};
    sim::Ticks time_ = 0;  // of the committed state
    sim::Ticks view_time_ = 0;
    sim::Ticks pwm_anchor_ = 0;  // a time the counter was at its bottom
    double electrical_offset_rad_ = 0.0;
    double load_torque_nm_ = 0.0;
    bool disconnected_ = false;
};

PmsmParams PmsmParamsOf(const MotorParams& params);
SupplyParams SupplyParamsOf(const MotorParams& params);
DrivetrainParams DrivetrainParamsOf(const MotorParams& params);

}  // namespace bench
