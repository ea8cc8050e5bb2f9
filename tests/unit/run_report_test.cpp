#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "power/current_protection.h"
#include "report/run_report.h"
#include "report/run_stats.h"
#include "stdout_capture.h"

// The records below name only their nonzero fields; the rest are zero, as in a
// cleared record.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Sum and extremes of one signal over a window. The mean is not stored: the report divides the sum
// by the window's n.
struct Triple {
    int64_t sum;
    int32_t min;
    int32_t max;
};

// Takes the values signal by signal, while the record keeps the three sums together and the min
// and max pairs after them.
SweepWindowStats_t Window(uint32_t n, Triple id, Triple iq, Triple isum)
{
    // The initializer is positional and so relies on the field order of SweepWindowStats_t. If a
    // min and its max changed places there, this would still compile and fill them the wrong way
    // round.
    return SweepWindowStats_t{n,      id.sum, iq.sum, isum.sum, id.min,
                              id.max, iq.min, iq.max, isum.min, isum.max};
}

// A window without samples: min starts at the top of the range and max at the bottom, so that a
// first sample replaces both. These sentinels must not reach the output; with n=0 the report
// prints 0[0,0].
const SweepWindowStats_t kEmptyWindow =
    Window(0, {0, INT32_MAX, INT32_MIN}, {0, INT32_MAX, INT32_MIN}, {0, INT32_MAX, INT32_MIN});

// The zero-current stage of a run that got through it: 250 steps near zero current,
// the speed loop held at zero.
SweepStageStats_t ZeroCurrentStage(uint16_t raw_start)
{
    // The cycle counts are 8465000 apart, which at 170 cycles per microsecond prints as 49794 us.
    // That is just under 50 ms because 250 steps span only 249 intervals. Means drop their
    // fraction towards zero: the early Isum of -355 over 90 steps prints as -3, where a floor
    // would give -4. Only raw_start varies between callers; net_counts stays -1 even for a start
    // of 16000 and an end of 4999, so the expected net comes from the field and not from the two
    // raw readings.
    return SweepStageStats_t{
        .name = "ZERO_50MS",
        .target_controls = 250,
        .controls = 250,
        .first_control_cycle = 1000000,
        .last_control_cycle = 9465000,
        .raw_start = raw_start,
        .raw_end = 4999,
        .net_counts = -1,
        .all = Window(250, {-130, -3, 2}, {260, -2, 4}, {-1000, -7, 3}),
        .transient_0_2ms = Window(10, {-9, -3, 0}, {25, 0, 4}, {-40, -7, -1}),
        .early_2_20ms = Window(90, {-50, -2, 2}, {93, -2, 3}, {-355, -6, 3}),
        .steady_second_half = Window(125, {-63, -2, 1}, {125, -1, 2}, {-500, -5, 0}),
        .trace_iq = {0, 1, 4, 3, 2, 2, 1, 0, -1, 0},
        .trace_count = 10,
        .vd_sum = 260,
        .vq_sum = -251,
        .vd_min = -2,
        .vd_max = 3,
        .vq_min = -3,
        .vq_max = 1,
        .id_deadband_controls = 201,
        .iq_deadband_controls = 180,
        .id_leak_controls = 199,
        .iq_leak_controls = 170,
    };
}

// A reverse 90-degree move that settled after 2000 active steps.
SweepRunStats_t PositionRunSettled()
{
    // The raw numbers agree with each other: the active stage goes from 4999 to 5002 over two
    // motor turns, 3 + 2 * 16384 = 32771 counts, and with the -1 of the zero-current stage the
    // run's net is 32770. Positions carry the opposite sign to the raw count, so the same travel
    // appears as -32770, and target minus final is -32768 + 32770 = 2. The 2250 control samples
    // are the 250 and 2000 steps of the two stages. The second-half window is empty, as the run
    // settled long before half of the 70000 allowed steps.
    return SweepRunStats_t{
        .adc_samples = 9000,
        .control_samples = 2250,
        .timing_overruns = 1,
        .raw_start = 5000,
        .raw_previous = 5002,
        .raw_end = 5002,
        .net_counts = 32770,
        .peak_u = 82,
        .peak_v = 41,
        .peak_w = 100,
        .duration_us = 450123,
        .reason = "DONE_SETTLED",
        .id_integral_q8_final = -123,
        .iq_integral_q8_final = 4567,
        .speed_integral_q16_final = -70000,
        .target_position_counts = -32768,
        .final_position_counts = -32770,
        .final_error_counts = 2,
        .settle_updates_max = 30,
        .settle_control = 1984,
        .settle_position_counts = -32770,
        .settle_error_counts = 2,
        .settle_speed_rpm_x10 = -3,
        .settled = 1,
        .control_mode = 1,
        .stage = {ZeroCurrentStage(5000),
                  SweepStageStats_t{
                      .name = "POSITION_ACTIVE_DYNAMIC_TIMEOUT",
                      .target_controls = 70000,
                      .controls = 2000,
                      .first_control_cycle = 9499000,
                      .last_control_cycle = 77464000,
                      .raw_start = 4999,
                      .raw_end = 5002,
                      .net_counts = 32771,
                      .all = Window(2000, {-3001, -9, 8}, {-52005, -82, 3}, {3999, -6, 9}),
                      .transient_0_2ms = Window(10, {1, -1, 2}, {-6, -2, 0}, {-10, -4, 2}),
                      .early_2_20ms = Window(90, {-91, -5, 4}, {-1900, -35, 0}, {179, -3, 5}),
                      .steady_second_half = kEmptyWindow,
                      .trace_iq = {0, 0, -1, -1, -2, -1, -1, 0, -1, -2},
                      .trace_count = 10,
                      .vd_sum = -61000,
                      .vq_sum = -900123,
                      .vd_min = -300,
                      .vd_max = 120,
                      .vq_min = -850,
                      .vq_max = 40,
                      .saturation_controls = 17,
                      .id_deadband_controls = 50,
                      .iq_deadband_controls = 40,
                      .id_leak_controls = 48,
                      .iq_leak_controls = 12,
                      .speed_ref_sum = -3200000,
                      .speed_measured_sum = -3100001,
                      .iq_ref_sum = -60000,
                      .speed_p_sum = -20001,
                      .speed_i_sum = -30000,
                      .friction_ff_sum = -19999,
                      .speed_ref_min = -2500,
                      .speed_measured_min = -2530,
                      .speed_measured_max = 21,
                      .iq_ref_min = -82,
                      .iq_ref_max = 9,
                      .speed_p_min = -65,
                      .speed_p_max = 12,
                      .speed_i_min = -30,
                      .speed_i_max = 4,
                      .friction_ff_min = -20,
                      .friction_ff_max = 12,
                      .speed_aw_updates = 33,
                      .speed_integral_limit_updates = 7,
                      .startup_boost_updates = 31,
                      .startup_release_confirm_max = 25,
                      .startup_release_speed_events = 1,
                  }},
    };
}

// A forward 75 rpm speed run the operator stopped 4 steps into the active stage; the
// stage's cycle counts wrap.
SweepRunStats_t SpeedRunStopped()
{
    // The active stage starts at cycle 4294966000 and ends at 100000, so the difference has to be
    // taken modulo 2^32: 1296 cycles up to the wrap plus 100000 make 101296, or 595 us. A signed
    // or wider subtraction would give a negative or huge duration. With only 4 steps the whole
    // stage lies inside the transient window, which therefore equals the total, and the later
    // windows stay empty. Flag value 64 is the user-stop bit 0x0040.
    return SweepRunStats_t{
        .adc_samples = 22001,
        .control_samples = 5500,
        .fault_flags = 64,
        .raw_start = 16000,
        .raw_previous = 9000,
        .raw_end = 9000,
        .net_counts = -31152,
        .peak_u = 60,
        .peak_v = 77,
        .peak_w = 65,
        .duration_us = 1100456,
        .reason = "USER_STOP",
        .id_integral_q8_final = 15,
        .iq_integral_q8_final = -2200,
        .control_mode = 2,
        .target_output_rpm = 75,
        .stage = {ZeroCurrentStage(16000),
                  SweepStageStats_t{
                      .name = "SPEED_ACTIVE_10000MS",
                      .target_controls = 50000,
                      .controls = 4,
                      .first_control_cycle = 4294966000,
                      .last_control_cycle = 100000,
                      .raw_start = 15999,
                      .raw_end = 15990,
                      .net_counts = -9,
                      .all = Window(4, {-2, -2, 1}, {37, 5, 12}, {-1, -1, 0}),
                      .transient_0_2ms = Window(4, {-2, -2, 1}, {37, 5, 12}, {-1, -1, 0}),
                      .early_2_20ms = kEmptyWindow,
                      .steady_second_half = kEmptyWindow,
                      .trace_iq = {5, 8, 12, 12, 0, 0, 0, 0, 0, 0},
                      .trace_count = 4,
                      .vd_sum = -7,
                      .vq_sum = 99,
                      .vd_min = -4,
                      .vd_max = 1,
                      .vq_min = 20,
                      .vq_max = 30,
                      .speed_ref_sum = 8,
                      .iq_ref_sum = 164,
                      .friction_ff_sum = 80,
                      .speed_ref_min = 2,
                      .speed_ref_max = 2,
                      .iq_ref_min = 41,
                      .iq_ref_max = 41,
                      .friction_ff_min = 20,
                      .friction_ff_max = 20,
                      .startup_boost_updates = 1,
                  }},
    };
}

std::string Report(int8_t direction, bool passed, const SweepRunStats_t& stats,
                   bool pb12_high = true)
{
    StdoutCapture out;
    RunReport_Print(direction, passed, pb12_high, &stats);
    return out.Text();
}

std::string FirstLine(const std::string& text)
{
    // Keeps the newline. If there is none, npos + 1 wraps to 0 and the result is an empty string,
    // which fails the label checks instead of matching by accident.
    return text.substr(0, text.find('\n') + 1);
}

TEST(RunReportTest, SettledPositionMove)
{
    // Control mode 1 selects both the POSITION banner and the position result line. The target of
    // -32768 counts is a quarter of an output turn, hence -90000 mdeg, and an error of 2 counts is
    // 5.49 mdeg, printed as 5. Speed comes from net counts over duration with 16384 counts per
    // motor turn: 32770 counts in 450123 us is 266.6 rpm, shown as 2666 in tenths. Currents scale
    // by about 12.2 mA per count, so a peak of 100 prints as 1220 mA.
    EXPECT_EQ(
        Report(-1, true, PositionRunSettled()),
        "POSITION LOOP ALL OFF: direction=REVERSE reason=DONE_SETTLED result=PASS flags=0x0000 "
        "PB12_NOW=HIGH BIF_LATCHED=0\r\n"
        "POSITION LOOP LOG: adc=9000 control=2250 spi_errors=0 timing_overruns=1 raw_start=5000 "
        "raw_end=5002 raw_net=32770 raw_rpm_x10=2666 duration=450123 us\r\n"
        "POSITION RESULT: motor_target=-32768 counts output_target=-90000 mdeg motor_final=-32770 "
        "counts motor_error=2 counts output_error=5 mdeg settled=1 settle_max=30/30 "
        "settle_control=1984 settle_motor_pos=-32770 settle_motor_error=2 "
        "settle_motor_speed_x10=-3\r\n"
        "CURRENT PEAK: U=1000 mA V=500 mA W=1220 mA\r\n"
        "STEP 0 ZERO_50MS: controls=250/250 duration=49794 us raw=5000->4999 net=-1 "
        "average_rpm_x10=0\r\n"
        "  SPEED ref_rpm_x10=0[0,0] measured_rpm_x10=0[0,0]\r\n"
        "  IQ_REF mean=0 counts (0 mA) range=[0,0] counts\r\n"
        "  SPEED_PI P=0[0,0] I=0[0,0] counts; AW=0 ILIMIT=0 IRESET=0\r\n"
        "  FRICTION_FF mean=0 range=[0,0] counts; START_BOOST=0/250 speed-loop updates\r\n"
        "  BOOST_RELEASE confirm_max=0/25 speed_events=0 timeout_events=0\r\n"
        "  ALL n=250 Id=0[-3,2] Iq=1[-2,4] Isum=-4[-7,3]\r\n"
        "  TRANSIENT_0_2MS n=10 Id=0[-3,0] Iq=2[0,4] Isum=-4[-7,-1]\r\n"
        "  EARLY_2_20MS n=90 Id=0[-2,2] Iq=1[-2,3] Isum=-3[-6,3]\r\n"
        "  STEADY_SECOND_HALF n=125 Id=0[-2,1] Iq=1[-1,2] Isum=-4[-5,0]\r\n"
        "  PI_OUT Vd_mean=1[-2,3] Vq_mean=-1[-3,1] saturated=0/250\r\n"
        "  PI_ACTION deadband Id=201 Iq=180 leak Id=199 Iq=170\r\n"
        "  IQ_FIRST10: 0 1 4 3 2 2 1 0 -1 0\r\n"
        "STEP 1 POSITION_ACTIVE_DYNAMIC_TIMEOUT: controls=2000/70000 duration=399794 us "
        "raw=4999->5002 net=32771 average_rpm_x10=3001\r\n"
        "  SPEED ref_rpm_x10=-1600[-2500,0] measured_rpm_x10=-1550[-2530,21]\r\n"
        "  IQ_REF mean=-30 counts (-366 mA) range=[-82,9] counts\r\n"
        "  SPEED_PI P=-10[-65,12] I=-15[-30,4] counts; AW=33 ILIMIT=7 IRESET=0\r\n"
        "  FRICTION_FF mean=-9 range=[-20,12] counts; START_BOOST=31/250 speed-loop updates\r\n"
        "  BOOST_RELEASE confirm_max=25/25 speed_events=1 timeout_events=0\r\n"
        "  ALL n=2000 Id=-1[-9,8] Iq=-26[-82,3] Isum=1[-6,9]\r\n"
        "  TRANSIENT_0_2MS n=10 Id=0[-1,2] Iq=0[-2,0] Isum=-1[-4,2]\r\n"
        "  EARLY_2_20MS n=90 Id=-1[-5,4] Iq=-21[-35,0] Isum=1[-3,5]\r\n"
        "  STEADY_SECOND_HALF n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
        "  PI_OUT Vd_mean=-30[-300,120] Vq_mean=-450[-850,40] saturated=17/2000\r\n"
        "  PI_ACTION deadband Id=50 Iq=40 leak Id=48 Iq=12\r\n"
        "  IQ_FIRST10: 0 0 -1 -1 -2 -1 -1 0 -1 -2\r\n"
        "CURRENT PI FINAL INTEGRAL_Q8: Id=-123 Iq=4567\r\n"
        "FAULT BITS: 0001=PB12 0002=BIF 0004=ADC 0008=U 0010=V 0020=W 0040=X 0080=SPI 0100=ENCODER "
        "0200=DIR 0400=MOTION_OR_POSITION 0800=TIMING 1000=SPEED\r\n");
}

// A run refused before its stages were prepared: no reason, no names, zero extremes,
// and (mode 0 is not the position mode) the speed result line.
TEST(RunReportTest, ClearedRecord)
{
    // With zero samples and zero duration, every mean and speed must print as 0 without a division
    // by zero. The unset reason and stage names leave nothing between their separators, and an
    // empty trace ends the line right after the colon. The banner and the result line treat mode 0
    // differently: the banner says POSITION, while the result line is the one for speed.
    EXPECT_EQ(Report(1, false, SweepRunStats_t{}),
              "POSITION LOOP ALL OFF: direction=FORWARD reason= result=ABORTED flags=0x0000 "
              "PB12_NOW=HIGH BIF_LATCHED=0\r\n"
              "POSITION LOOP LOG: adc=0 control=0 spi_errors=0 timing_overruns=0 raw_start=0 "
              "raw_end=0 raw_net=0 raw_rpm_x10=0 duration=0 us\r\n"
              "SPEED RESULT: target_output_rpm=0 target_motor_rpm=0 average_motor_rpm_x10=0 "
              "auto_off_ms=10000\r\n"
              "CURRENT PEAK: U=0 mA V=0 mA W=0 mA\r\n"
              "STEP 0 : controls=0/0 duration=0 us raw=0->0 net=0 average_rpm_x10=0\r\n"
              "  SPEED ref_rpm_x10=0[0,0] measured_rpm_x10=0[0,0]\r\n"
              "  IQ_REF mean=0 counts (0 mA) range=[0,0] counts\r\n"
              "  SPEED_PI P=0[0,0] I=0[0,0] counts; AW=0 ILIMIT=0 IRESET=0\r\n"
              "  FRICTION_FF mean=0 range=[0,0] counts; START_BOOST=0/250 speed-loop updates\r\n"
              "  BOOST_RELEASE confirm_max=0/25 speed_events=0 timeout_events=0\r\n"
              "  ALL n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  TRANSIENT_0_2MS n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  EARLY_2_20MS n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  STEADY_SECOND_HALF n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  PI_OUT Vd_mean=0[0,0] Vq_mean=0[0,0] saturated=0/0\r\n"
              "  PI_ACTION deadband Id=0 Iq=0 leak Id=0 Iq=0\r\n"
              "  IQ_FIRST10:\r\n"
              "STEP 1 : controls=0/0 duration=0 us raw=0->0 net=0 average_rpm_x10=0\r\n"
              "  SPEED ref_rpm_x10=0[0,0] measured_rpm_x10=0[0,0]\r\n"
              "  IQ_REF mean=0 counts (0 mA) range=[0,0] counts\r\n"
              "  SPEED_PI P=0[0,0] I=0[0,0] counts; AW=0 ILIMIT=0 IRESET=0\r\n"
              "  FRICTION_FF mean=0 range=[0,0] counts; START_BOOST=0/250 speed-loop updates\r\n"
              "  BOOST_RELEASE confirm_max=0/25 speed_events=0 timeout_events=0\r\n"
              "  ALL n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  TRANSIENT_0_2MS n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  EARLY_2_20MS n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  STEADY_SECOND_HALF n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
              "  PI_OUT Vd_mean=0[0,0] Vq_mean=0[0,0] saturated=0/0\r\n"
              "  PI_ACTION deadband Id=0 Iq=0 leak Id=0 Iq=0\r\n"
              "  IQ_FIRST10:\r\n"
              "CURRENT PI FINAL INTEGRAL_Q8: Id=0 Iq=0\r\n"
              "FAULT BITS: 0001=PB12 0002=BIF 0004=ADC 0008=U 0010=V 0020=W 0040=X 0080=SPI "
              "0100=ENCODER 0200=DIR 0400=MOTION_OR_POSITION 0800=TIMING 1000=SPEED\r\n");
}

TEST(RunReportTest, StoppedSpeedRunWithTheOverCurrentLineLow)
{
    // PB12_NOW follows the argument alone: it reads LOW here although the PB12 fault bit is clear.
    // Mode 2 selects the SPEED banner, and the motor target is eight times the output target, 75
    // to 600 rpm. The trace line lists only the 4 recorded entries, not the zeros that fill the
    // rest of the array. Iq's mean is 37 / 4, printed as 9.
    EXPECT_EQ(
        Report(1, false, SpeedRunStopped(), /*pb12_high=*/false),
        "SPEED LOOP ALL OFF: direction=FORWARD reason=USER_STOP result=STOPPED flags=0x0040 "
        "PB12_NOW=LOW BIF_LATCHED=0\r\n"
        "SPEED LOOP LOG: adc=22001 control=5500 spi_errors=0 timing_overruns=0 raw_start=16000 "
        "raw_end=9000 raw_net=-31152 raw_rpm_x10=-1036 duration=1100456 us\r\n"
        "SPEED RESULT: target_output_rpm=75 target_motor_rpm=600 average_motor_rpm_x10=-1036 "
        "auto_off_ms=10000\r\n"
        "CURRENT PEAK: U=732 mA V=939 mA W=793 mA\r\n"
        "STEP 0 ZERO_50MS: controls=250/250 duration=49794 us raw=16000->4999 net=-1 "
        "average_rpm_x10=0\r\n"
        "  SPEED ref_rpm_x10=0[0,0] measured_rpm_x10=0[0,0]\r\n"
        "  IQ_REF mean=0 counts (0 mA) range=[0,0] counts\r\n"
        "  SPEED_PI P=0[0,0] I=0[0,0] counts; AW=0 ILIMIT=0 IRESET=0\r\n"
        "  FRICTION_FF mean=0 range=[0,0] counts; START_BOOST=0/250 speed-loop updates\r\n"
        "  BOOST_RELEASE confirm_max=0/25 speed_events=0 timeout_events=0\r\n"
        "  ALL n=250 Id=0[-3,2] Iq=1[-2,4] Isum=-4[-7,3]\r\n"
        "  TRANSIENT_0_2MS n=10 Id=0[-3,0] Iq=2[0,4] Isum=-4[-7,-1]\r\n"
        "  EARLY_2_20MS n=90 Id=0[-2,2] Iq=1[-2,3] Isum=-3[-6,3]\r\n"
        "  STEADY_SECOND_HALF n=125 Id=0[-2,1] Iq=1[-1,2] Isum=-4[-5,0]\r\n"
        "  PI_OUT Vd_mean=1[-2,3] Vq_mean=-1[-3,1] saturated=0/250\r\n"
        "  PI_ACTION deadband Id=201 Iq=180 leak Id=199 Iq=170\r\n"
        "  IQ_FIRST10: 0 1 4 3 2 2 1 0 -1 0\r\n"
        "STEP 1 SPEED_ACTIVE_10000MS: controls=4/50000 duration=595 us raw=15999->15990 net=-9 "
        "average_rpm_x10=-553\r\n"
        "  SPEED ref_rpm_x10=2[2,2] measured_rpm_x10=0[0,0]\r\n"
        "  IQ_REF mean=41 counts (500 mA) range=[41,41] counts\r\n"
        "  SPEED_PI P=0[0,0] I=0[0,0] counts; AW=0 ILIMIT=0 IRESET=0\r\n"
        "  FRICTION_FF mean=20 range=[20,20] counts; START_BOOST=1/250 speed-loop updates\r\n"
        "  BOOST_RELEASE confirm_max=0/25 speed_events=0 timeout_events=0\r\n"
        "  ALL n=4 Id=0[-2,1] Iq=9[5,12] Isum=0[-1,0]\r\n"
        "  TRANSIENT_0_2MS n=4 Id=0[-2,1] Iq=9[5,12] Isum=0[-1,0]\r\n"
        "  EARLY_2_20MS n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
        "  STEADY_SECOND_HALF n=0 Id=0[0,0] Iq=0[0,0] Isum=0[0,0]\r\n"
        "  PI_OUT Vd_mean=-1[-4,1] Vq_mean=24[20,30] saturated=0/4\r\n"
        "  PI_ACTION deadband Id=0 Iq=0 leak Id=0 Iq=0\r\n"
        "  IQ_FIRST10: 5 8 12 12\r\n"
        "CURRENT PI FINAL INTEGRAL_Q8: Id=15 Iq=-2200\r\n"
        "FAULT BITS: 0001=PB12 0002=BIF 0004=ADC 0008=U 0010=V 0020=W 0040=X 0080=SPI 0100=ENCODER "
        "0200=DIR 0400=MOTION_OR_POSITION 0800=TIMING 1000=SPEED\r\n");
}

TEST(RunReportTest, FirstLineLabels)
{
    // A passed run prints PASS even with flags set. Otherwise STOPPED needs the user-stop bit on
    // its own; with another bit beside it, as in 0x0041, or with no flag at all, the result is
    // ABORTED. Any direction above zero reads FORWARD, while 0 and -1 read REVERSE. BIF_LATCHED
    // mirrors bit 0x0002 of the flags.
    const struct {
        int8_t direction;
        bool passed;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {1, true, 0x0041,
         "direction=FORWARD reason=R result=PASS flags=0x0041 PB12_NOW=HIGH BIF_LATCHED=0"},
        {1, false, TEST_FAULT_USER_STOP, "result=STOPPED flags=0x0040"},
        {1, false, 0x0041, "result=ABORTED flags=0x0041"},
        {1, false, 0, "result=ABORTED flags=0x0000"},
        {-1, false, SWEEP_FAULT_SPEED, "direction=REVERSE reason=R result=ABORTED flags=0x1000"},
        {0, false, TEST_FAULT_TIM1_BIF,
         "direction=REVERSE reason=R result=ABORTED flags=0x0002 PB12_NOW=HIGH BIF_LATCHED=1"},
        {2, false, 0x1FFF,
         "direction=FORWARD reason=R result=ABORTED flags=0x1FFF PB12_NOW=HIGH BIF_LATCHED=1"},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that only the reason and the flags differ from the
        // settled move.
        SweepRunStats_t stats = PositionRunSettled();
        stats.reason = "R";
        stats.fault_flags = c.flags;
        const std::string line = FirstLine(Report(c.direction, c.passed, stats));
        // The banner must open the line, whereas the case's text may stand anywhere in it.
        EXPECT_EQ(line.rfind("POSITION LOOP ALL OFF: ", 0), 0U) << line;
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
    }
}

TEST(RunReportTest, TraceListNeverReadsPastItsTenEntries)
{
    SweepRunStats_t stats = PositionRunSettled();
    // A count far beyond the array must be cut to ten. The line ending in the expected text right
    // after the tenth value proves that no eleventh was printed.
    stats.stage[0].trace_count = 4000000000U;
    const std::string text = Report(1, true, stats);
    EXPECT_NE(text.find("  IQ_FIRST10: 0 1 4 3 2 2 1 0 -1 0\r\n"), std::string::npos);
}

}  // namespace
