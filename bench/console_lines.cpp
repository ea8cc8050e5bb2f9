/*
 * Decides whether a line from the board is one of the console's own texts, by comparing its
 * beginning with a fixed list. Only the beginning is compared, because what follows often carries
 * measured values; the rest must merely be printable. The answer is yes or no, so the order of the
 * list and overlapping entries do not matter: "ZERO FAIL" also covers the longer "ZERO FAILED;"
 * line.
 */
#include "console_lines.h"

#include <string_view>

namespace bench {

namespace {

// How every line the firmware prints begins.
constexpr std::string_view kLineStarts[] = {
    // the banner
    "ORYX UNIFIED OUTPUT SPEED + RELATIVE POSITION CONTROL",
    "48 V BUS; 1.0 A bench limit;",
    "PWM=20 kHz, current PI=5 kHz,",
    "POSITION: A1..A360 forward,",
    "SPEED: F1..F75 forward,",
    "Speed command ramps at 100 motor-rpm/s",
    "Mode/direction changes are accepted only",
    "Position mode retains no position integrator",
    "Aborts: wrong direction,",
    "Commands: H=preflight,",
    "Examples: A30, B90, F20, R50;",
    "theta=wrap(-14*raw+",
    "HSE_PLL_TEST status=",
    "READY: ",
    "ADC CALIBRATION FAILED; ALL OFF",
    "ADC TIM1 TRGO CONFIG FAILED; ALL OFF",
    // entry, arming and refusals
    "ARMED POSITION: ",
    "ARMED SPEED: ",
    "CONFIRMED POSITION: ",
    "CONFIRMED SPEED: ",
    "ARM TIMEOUT; ALL OFF",
    "COMMAND ENTRY TIMEOUT; ALL OFF.",
    "COMMAND REJECTED: ",
    "REJECTED. Commands: ",
    "REFUSED: ",
    "REFUSED AT CONFIRM: ",
    "STOP/RESET; ALL OFF",
    "UART RX ERROR/OVERRUN CLEARED;",
    // preflight and zero
    "PREFLIGHT START: ",
    "SYNC BUS-OFF: ",
    "ADC U mean=",
    "ADC V mean=",
    "ADC W mean=",
    "TRIGGER CNT after JEOS ",
    "PREFLIGHT ADC PLAUSIBILITY: ",
    "ENC14 5KHZ BUS-OFF: ",
    "PREFLIGHT PASS; ALL OFF",
    "PREFLIGHT FAIL; POWERED COMMANDS LOCKED; ALL OFF",
    "ZERO START: ",
    "ZERO SYNC: ",
    "I_SUM delta counts ",
    "ZERO PLAUSIBILITY FAIL: ",
    "ZERO PASS: ",
    "ZERO FAIL",
    "ZERO FAILED; POWERED COMMANDS LOCKED; ALL OFF",
    // a run's report
    "POSITION LOOP ALL OFF: ",
    "SPEED LOOP ALL OFF: ",
    "POSITION LOOP LOG: ",
    "SPEED LOOP LOG: ",
    "POSITION RESULT: ",
    "SPEED RESULT: ",
    "CURRENT PEAK: ",
    "STEP ",
    "  SPEED ref_rpm_x10=",
    "  IQ_REF mean=",
    "  SPEED_PI P=",
    "  FRICTION_FF mean=",
    "  BOOST_RELEASE confirm_max=",
    "  ALL n=",
    "  TRANSIENT_0_2MS n=",
    "  EARLY_2_20MS n=",
    "  STEADY_SECOND_HALF n=",
    "  PI_OUT Vd_mean=",
    "  PI_ACTION deadband ",
    "  IQ_FIRST10:",
    "CURRENT PI FINAL INTEGRAL_Q8: ",
    "FAULT BITS: ",
    "READY AGAIN: ",
};

bool Printable(const std::string& line)
{
    for (char c : line) {
        // Bytes above 0x7F fail either way: they are negative where char is signed, and above 0x7E
        // where it is not. A tab or a leftover CR fails too.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsConsoleText(const std::string& line)
{
    // The list has no empty entry, so blank lines need their own answer.
    if (line.empty()) {
        return true;
    }
    if (!Printable(line)) {
        return false;
    }
    for (std::string_view start : kLineStarts) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. A line shorter than the entry does not match.
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace bench
