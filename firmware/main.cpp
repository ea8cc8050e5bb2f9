// Start-up: the board comes up in a fixed order that keeps the six gate outputs low
// throughout, then the console runs for the rest of the power cycle.
#include <cstdio>

#include "board/bring_up.h"
#include "board/clock.h"
#include "console/interpreter.h"
#include "oryx.h"
#include "platform/hal.h"
#include "vector/angle.h"

namespace {

void PrintBanner(void)
{
    // The limits in these texts are typed in, not taken from the constants, so a changed limit or
    // ramp must be changed here too. puts adds the line feed itself, which is why its strings end
    // in a bare carriage return.
    puts("\r\nORYX UNIFIED OUTPUT SPEED + RELATIVE POSITION CONTROL\r");
    puts(
        "48 V BUS; 1.0 A bench limit; verified 8:1 reduction; motor required for powered "
        "commands.\r");
    printf(
        "PWM=20 kHz, current PI=5 kHz, speed PI=500 Hz, dead-time about 3 us, voltage "
        "limit=40%%.\r\n");
    puts(
        "POSITION: A1..A360 forward, B1..B360 reverse; unit=output degree; staged Iq 1.0 A then "
        "0.5 A.\r");
    // F75 asks for 75 x 8 = 600 motor rpm, 100 below the hard trip.
    puts(
        "SPEED: F1..F75 forward, R1..R75 reverse; unit=output rpm; motor target=8x; Iq limit=0.5 "
        "A.\r");
    // At 100 motor rpm/s the largest command spends 6 s of the run on the ramp.
    puts(
        "Speed command ramps at 100 motor-rpm/s, runs 10 s, then automatic ALL-OFF; 700 "
        "motor-rpm hard trip.\r");
    puts(
        "Mode/direction changes are accepted only while ALL-OFF; every command requires Y within "
        "5 s; X always stops.\r");
    puts(
        "Position mode retains no position integrator, distance braking, dynamic timeout, and "
        "+/-60 output-deg path guard.\r");
    puts(
        "Aborts: wrong direction, no motion at 1 s, encoder jump, 700 motor-rpm, 1.8 A x3/2.5 A, "
        "BKIN, timing, X.\r");
    puts("Commands: H=preflight, Z=zero, A/B=position, F/R=speed, Y=confirm, X=stop.\r");
    puts("Examples: A30, B90, F20, R50; auto-commit after 200 ms, or terminate with ENTER.\r");
    // Only the offset follows its constant; the factor -14 is part of the text.
    printf("theta=wrap(-14*raw+%d); ENC14 raw decreases for logical forward.\r\n",
           static_cast<int>(VECTOR_ELECTRICAL_OFFSET));
    // Arguments in this order: the status, a frequency reading, then the verdict (which
    // reads the frequency again).
    const unsigned long status = clock_test_status;
    const unsigned long sysclk = HAL_RCC_GetSysClockFreq();
    const char* result = ClockReadyForPoweredTest() == 1U ? "PASS" : "FAIL";
    printf("HSE_PLL_TEST status=%lu SYSCLK=%lu result=%s\r\n", status, sysclk, result);
}

}  // namespace

int main(void)
{
    ConsoleState_t console = {};
    // Static storage keeps the record off the stack and zeroes it before main starts; the same
    // record serves each console pass.
    static SweepRunStats_t stats;

    const BringUpResult_t bring_up = Board_BringUp();
    if (bring_up == BRINGUP_ADC_CALIBRATION_FAILED) {
        puts("ADC CALIBRATION FAILED; ALL OFF\r");
        // Does not return, so neither the banner nor the console is reached after a failed
        // calibration.
        Error_Handler();
    }
    if (bring_up == BRINGUP_ADC_TRIGGER_FAILED) {
        puts("ADC TIM1 TRGO CONFIG FAILED; ALL OFF\r");
        Error_Handler();
    }

    // Printed only once both ADC checks have passed, so READY cannot appear after either of those
    // failures.
    PrintBanner();
    puts(
        "READY: BUS OFF and rotor still; send H then Z; connect motor; enter one command, wait "
        "ARMED, then Y.\r");

    for (;;) {
        // The console state carries over from pass to pass, as it is set to zero only once, before
        // bring-up.
        Console_Pass(&console, &stats);
    }
}
