#include "console/interpreter.h"

#include <cstdio>

#include "board/clock.h"
#include "board/usart.h"
#include "console/preflight.h"
#include "control/position.h"
#include "control/run_supervisor.h"
#include "power/power_stage.h"
#include "power/sync_sampling.h"
#include "report/print_stats.h"

namespace {

constexpr uint8_t kCr = 0x0DU;
constexpr uint8_t kLf = 0x0AU;

// The mode is what marks a command as armed. arm_tick keeps its old value, since it is read only
// while a mode is set.
void Disarm(ConsoleState_t* state)
{
    state->armed_mode = CONTROL_MODE_NONE;
    state->armed_direction = 0;
    state->armed_value = 0;
}

// Leaves the armed fields alone: Commit calls this right after arming.
void CancelEntry(ConsoleState_t* state)
{
    state->entry_active = 0U;
    state->entry_invalid = 0U;
    state->entry_digits = 0U;
    state->entry_direction = 0;
    state->entry_value = 0;
    state->entry_mode = CONTROL_MODE_NONE;
}

bool IsEntryLetter(uint8_t byte)
{
    return byte == 'A' || byte == 'B' || byte == 'F' || byte == 'R';
}

// Also restarts an entry half way through: A, 9, 0, R leaves a speed entry in the negative
// direction with no digits. entry_active is not set here, so the idle handler sets it before
// calling.
void SetEntryLetter(ConsoleState_t* state, uint8_t letter)
{
    state->entry_invalid = 0U;
    state->entry_digits = 0U;
    state->entry_direction = (letter == 'A' || letter == 'F') ? int8_t{1} : int8_t{-1};
    state->entry_mode =
        (letter == 'A' || letter == 'B') ? CONTROL_MODE_POSITION : CONTROL_MODE_SPEED;
    state->entry_value = 0;
    state->entry_tick = HAL_GetTick();
    PowerStage_AllOff();
}

// Arms the entry only if its own values and every interlock hold; the first check to fail picks
// the message. Nothing is armed on the way in, because the letter that opened the entry disarmed
// any earlier command.
void Commit(ConsoleState_t* state)
{
    const int32_t maximum = (state->entry_mode == CONTROL_MODE_POSITION)
                                ? POSITION_MAX_OUTPUT_DEG
                                : SPEED_COMMAND_MAX_OUTPUT_RPM;
    PowerStage_AllOff();

    // A letter with no digits fails on entry_digits, and A followed by 0 fails on the value, since
    // it has a digit but asks for no movement.
    if (state->entry_invalid == 1U || state->entry_mode == CONTROL_MODE_NONE ||
        state->entry_direction == 0 || state->entry_digits == 0U || state->entry_value <= 0 ||
        state->entry_value > maximum) {
        Disarm(state);
        printf(
            "COMMAND REJECTED: mode=%u direction=%d digits=%u value=%ld; use A/B 1..360 deg "
            "or F/R 1..75 output rpm. ALL OFF\r\n",
            static_cast<unsigned>(state->entry_mode), static_cast<int>(state->entry_direction),
            static_cast<unsigned>(state->entry_digits), static_cast<long>(state->entry_value));
    } else if (ClockReadyForPoweredTest() == 0U) {
        puts("REFUSED: 170 MHz HSE/PLL not verified. ALL OFF\r");
    } else if (state->preflight_valid == 0U) {
        puts("REFUSED: send H successfully first. ALL OFF\r");
    } else if (current_offset_valid == 0U) {
        puts("REFUSED: send Z successfully first. ALL OFF\r");
    } else if (!Pb12High()) {
        puts("REFUSED: PB12/OCD LOW. ALL OFF\r");
    } else {
        state->armed_mode = state->entry_mode;
        state->armed_direction = state->entry_direction;
        state->armed_value = state->entry_value;
        state->arm_tick = HAL_GetTick();
        if (state->armed_mode == CONTROL_MODE_POSITION) {
            printf(
                "ARMED POSITION: output_step=%ld deg motor_target=%ld counts; send Y within "
                "5 s.\r\n",
                static_cast<long>(state->armed_direction) * state->armed_value,
                static_cast<long>(state->armed_direction) *
                    Position_OutputDegreesToMotorCounts(state->armed_value));
        } else {
            // The motor turns 8 times for each output turn, so F75 is shown as 600 motor rpm.
            const int32_t output_rpm = state->armed_direction * state->armed_value;
            printf(
                "ARMED SPEED: output_target=%ld rpm motor_target=%ld rpm; 10 s auto-off; send "
                "Y within 5 s.\r\n",
                static_cast<long>(output_rpm), static_cast<long>(output_rpm) * POSITION_GEAR_RATIO);
        }
    }
    CancelEntry(state);
}

void Confirm(ConsoleState_t* state, SweepRunStats_t* stats)
{
    const ControlMode_t run_mode = state->armed_mode;
    const int8_t run_direction = state->armed_direction;
    const int32_t run_value = state->armed_value;
    // A command can be confirmed only once.
    Disarm(state);

    if (ClockReadyForPoweredTest() != 1U || current_offset_valid != 1U ||
        state->preflight_valid != 1U || !Pb12High()) {
        PowerStage_AllOff();
        puts("REFUSED AT CONFIRM: interlock changed. ALL OFF\r");
        return;
    }
    if (run_mode == CONTROL_MODE_POSITION) {
        // The position time limit: 5000 ms plus 100 ms per output degree.
        printf(
            "CONFIRMED POSITION: staged-Iq 1.0->0.5 A output_step=%ld deg; timeout=%lu ms; X "
            "stops.\r\n",
            static_cast<long>(run_direction) * run_value,
            static_cast<unsigned long>(run_value) * 100U + 5000U);
    } else {
        const int32_t output_rpm = run_direction * run_value;
        printf(
            "CONFIRMED SPEED: output_target=%ld rpm motor_target=%ld rpm; Iq<=0.5 A; 10 s "
            "auto-off; X stops.\r\n",
            static_cast<long>(output_rpm), static_cast<long>(output_rpm) * POSITION_GEAR_RATIO);
    }
    const HAL_StatusTypeDef run_status = Control_Run(run_mode, run_direction, run_value, stats);
    Control_PrintStats(run_direction, run_status, stats);
    puts("READY AGAIN: inspect current/log; use A/B position or F/R speed, wait ARMED, then Y.\r");
}

void HandleEntryByte(ConsoleState_t* state, uint8_t rx)
{
    if (IsEntryLetter(rx)) {
        SetEntryLetter(state, rx);
    } else if (rx == ' ' || rx == '\t') {
        // ignored
    } else if (rx == kCr || rx == kLf) {
        // Commit closes the entry, so the LF of a CR LF pair goes to the idle handler, which
        // ignores it and keeps the command armed.
        Commit(state);
    } else if (rx >= '0' && rx <= '9' && state->entry_mode != CONTROL_MODE_NONE &&
               state->entry_direction != 0 && state->entry_digits <= 2U) {
        // Digits build a decimal number: 9 then 0 gives 9, then 9 * 10 + 0 = 90. At most three
        // digits get here, so the value stays at or below 999 and cannot overflow.
        state->entry_value = state->entry_value * 10 + static_cast<int32_t>(rx - '0');
        state->entry_digits = static_cast<uint8_t>(state->entry_digits + 1U);
        state->entry_tick = HAL_GetTick();
        // Once over the limit, the entry stays spoiled until a new letter restarts it. F80 passes
        // at 8 and is marked at 80, above 75.
        if ((state->entry_mode == CONTROL_MODE_POSITION &&
             state->entry_value > POSITION_MAX_OUTPUT_DEG) ||
            (state->entry_mode == CONTROL_MODE_SPEED &&
             state->entry_value > SPEED_COMMAND_MAX_OUTPUT_RPM)) {
            state->entry_invalid = 1U;
        }
    } else {
        // A fourth digit or any other byte spoils the entry silently; it is rejected
        // at commit.
        state->entry_invalid = 1U;
    }
}

// Each byte except CR and LF disarms, even a space, so Y must be the next other byte after ARMED.
// A Y that is late or has nothing armed falls through to the rejection.
void HandleIdleByte(ConsoleState_t* state, uint8_t rx, SweepRunStats_t* stats)
{
    if (rx == kCr || rx == kLf) {
        return;  // an armed command stays armed
    }
    if (IsEntryLetter(rx)) {
        Disarm(state);
        state->entry_active = 1U;
        SetEntryLetter(state, rx);
    } else if (rx == 'H') {
        Disarm(state);
        Preflight_Run(&state->preflight_valid);
    } else if (rx == 'Z') {
        Disarm(state);
        Zero_Run();
    } else if (rx == 'Y' && state->armed_mode != CONTROL_MODE_NONE && state->armed_direction != 0 &&
               HAL_GetTick() - state->arm_tick <= ARM_CONFIRM_WINDOW_MS) {
        Confirm(state, stats);
    } else {
        Disarm(state);
        PowerStage_AllOff();
        puts("REJECTED. Commands: H, Z, A/B 1..360 deg, F/R 1..75 output rpm, Y, X. ALL OFF\r");
    }
}

// A pass that received nothing: auto-commit, receive errors and the time-outs.
// Returns true if the pass goes on as if CR had been received.
bool HandleNoByte(ConsoleState_t* state, HAL_StatusTypeDef uart_rx_status)
{
    // The elapsed times below are unsigned differences, so they stay right when the tick counter
    // wraps.
    const uint32_t now = HAL_GetTick();
    // A lone letter does not commit; it waits for digits until the entry time-out. The pause is
    // looked at only when a receive times out, so the commit can come somewhat later than 200 ms.
    if (uart_rx_status == HAL_TIMEOUT && state->entry_active == 1U && state->entry_digits >= 1U &&
        now - state->entry_tick >= ANGLE_AUTO_COMMIT_MS) {
        state->rx = kCr;
        return true;
    }
    // A lost digit could turn F15 into F5, so the whole entry is dropped instead of being
    // committed with what arrived.
    if (uart_rx_status != HAL_TIMEOUT) {
        huart2.Instance->ICR = USART_ICR_ORECF;
        CancelEntry(state);
        PowerStage_AllOff();
        puts("UART RX ERROR/OVERRUN CLEARED; COMMAND ENTRY CANCELLED; ALL OFF\r");
    }
    if (state->entry_active == 1U && now - state->entry_tick > ANGLE_ENTRY_TIMEOUT_MS) {
        CancelEntry(state);
        PowerStage_AllOff();
        puts("COMMAND ENTRY TIMEOUT; ALL OFF. Send A/B degrees or F/R output rpm.\r");
    }
    if (state->armed_mode != CONTROL_MODE_NONE && now - state->arm_tick > ARM_CONFIRM_WINDOW_MS) {
        Disarm(state);
        PowerStage_AllOff();
        puts("ARM TIMEOUT; ALL OFF\r");
    }
    return false;
}

}  // namespace

void Console_Pass(ConsoleState_t* state, SweepRunStats_t* stats)
{
    const HAL_StatusTypeDef uart_rx_status =
        HAL_UART_Receive(&huart2, &state->rx, 1U, CONSOLE_RX_TIMEOUT_MS);
    // After a failed receive, state->rx may still hold an old byte, so the pass ends here unless
    // HandleNoByte has put a CR there.
    if (uart_rx_status != HAL_OK && !HandleNoByte(state, uart_rx_status)) {
        return;
    }

    uint8_t rx = state->rx;
    if (rx >= 'a' && rx <= 'z') {
        rx = static_cast<uint8_t>(rx - 0x20U);
        state->rx = rx;
    }
    // Tested before the split between entry and idle, so X works in both and clears both.
    // preflight_valid is kept, so X alone does not call for a new H.
    if (rx == 'X') {
        Disarm(state);
        CancelEntry(state);
        SyncEngine_Stop();
        PowerStage_AllOff();
        puts("STOP/RESET; ALL OFF\r");
        return;
    }
    if (state->entry_active == 1U) {
        HandleEntryByte(state, rx);
    } else {
        HandleIdleByte(state, rx, stats);
    }
}
