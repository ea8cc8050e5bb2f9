#!/usr/bin/env python3
"""The fault matrix: a fault injected before Y, during the zero-current stage or during
the active stage of A90, B90, F20 and R50. Every case must end with all off, with an
ending the run table allows for that fault, and with the safety monitor silent.

Usage: fault_matrix.py OORYX_SIM FAULT   (one fault's twelve cases; CTest runs one
process per fault, in parallel)."""
import re
import subprocess
import sys
import tempfile

COMMANDS = ["A90", "B90", "F20", "R50"]
# Where the fault comes in, and the script lines that bring it in.
PHASES = {
    "before Y": ("expect ARMED\nfault {fault}\nsend Y\n"),
    "zero-current stage": ("expect ARMED\nsend Y\nexpect CONFIRMED\nwait 20\nfault {fault}\n"),
    "active stage": ("expect ARMED\nsend Y\nexpect CONFIRMED\nwait 300\nfault {fault}\n"),
}
# A run that goes on despite the fault is stopped by X after this long, which a move of
# 90 degrees outlasts.
WATCH_MS = 1800

GOES_ON = {"DONE_SETTLED", "SPEED_DURATION_DONE", "USER_STOP"}
# Each fault with its arguments, and the endings the run table allows for it. "halted":
# the processor halted (no report). Faults of the start-up path change nothing in a run
# that has started: the run goes on to its end, or to the operator's X.
MATRIX = {
    "hse-fail": ("hse-fail", GOES_ON),
    "busclk-fail": ("busclk-fail", GOES_ON),
    # The Y (before Y) or the X is lost to the overrun: a lost byte stops a run, as an X.
    "uart-overrun": ("uart-overrun", GOES_ON | {"ARM_TIMEOUT"}),
    "pb12-low": ("pb12-low", {"PB12_LOW", "CURRENT_BKIN"}),
    "adc-cal-fail": ("adc-cal-fail", GOES_ON),
    "adc-config-fail": ("adc-config-fail", GOES_ON),
    "adc-stall": ("adc-stall", {"ADC_TIMEOUT"}),
    # The zero was taken before: offsets and noise after it only disturb the current loop.
    "adc-offset": ("adc-offset 2400 2400 2400", GOES_ON | {"CURRENT_BKIN", "NO_MOTION_1S",
                                                           "WRONG_DIRECTION", "POSITION_PATH_GUARD",
                                                           "NO_SETTLE_DYNAMIC_TIMEOUT"}),
    "adc-noise": ("adc-noise 60", GOES_ON | {"CURRENT_BKIN"}),
    "spi-error": ("spi-error", {"SPI_START", "SPI"}),
    "spi-timeout": ("spi-timeout", {"SPI_START", "SPI"}),
    "enc-stuck": ("enc-stuck", GOES_ON | {"NO_MOTION_1S", "NO_SETTLE_DYNAMIC_TIMEOUT",
                                          "POSITION_PATH_GUARD"}),
    "enc-noise": ("enc-noise 200", {"ENCODER_JUMP", "WRONG_DIRECTION", "CURRENT_BKIN"}),
    "motor-disconnected": ("motor-disconnected", GOES_ON | {"NO_MOTION_1S",
                                                            "NO_SETTLE_DYNAMIC_TIMEOUT"}),
    "rotor-locked": ("rotor-locked", GOES_ON | {"NO_MOTION_1S", "NO_SETTLE_DYNAMIC_TIMEOUT"}),
    "phase-swap": ("phase-swap", GOES_ON | {"WRONG_DIRECTION", "NO_MOTION_1S", "CURRENT_BKIN",
                                            "POSITION_PATH_GUARD", "NO_SETTLE_DYNAMIC_TIMEOUT"}),
    "load-torque": ("load-torque 0.5", GOES_ON | {"WRONG_DIRECTION", "POSITION_PATH_GUARD",
                                                  "NO_SETTLE_DYNAMIC_TIMEOUT", "NO_MOTION_1S",
                                                  "SPEED_LIMIT_700_MOTOR_RPM"}),
    "phase-overcurrent": ("phase-overcurrent U 2.5", {"CURRENT_BKIN"}),
    "enc-jump": ("enc-jump 200", {"ENCODER_JUMP"}),
    "adc-enable-fail": ("adc-enable-fail", GOES_ON | {"PWM_ADC_START"}),
    "tim1-update-lost": ("tim1-update-lost", GOES_ON | {"PWM_UPDATE_TIMEOUT"}),
    "cpu-stall": ("cpu-stall 80 2", {"ADC_MISSED"}),
    "cpu-fault": ("cpu-fault", {"halted"}),
}

PRELUDE = "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\nexpect ZERO PASS\n"
REPORT = re.compile(rb"LOOP ALL OFF: direction=\w+ reason=(\w+) result=\w+ flags=0x[0-9A-F]{4}")


def run_case(sim, fault_line, command, phase):
    script = (PRELUDE + "send %s\\r\n" % command + PHASES[phase].format(fault=fault_line) +
              "wait %d\nsend X\nwait 300\n" % WATCH_MS)
    with tempfile.NamedTemporaryFile("w", suffix=".script") as f:
        f.write(script)
        f.flush()
        done = subprocess.run([sim, "--script", f.name], capture_output=True, timeout=600)
    problems = []
    if done.returncode != 0:
        problems.append("exit code %d: %s" % (done.returncode, done.stderr.decode()[-300:]))
    if b"SAFETY" in done.stderr:
        problems.append("the safety monitor spoke")
    reports = REPORT.findall(done.stdout)
    halted = b"processor halted" in done.stderr
    if halted:
        ending = "halted"
        if reports:
            problems.append("a report after the halt")
    elif reports:
        ending = reports[0].decode()
    elif b"ARM TIMEOUT" in done.stdout:
        ending = "ARM_TIMEOUT"
    else:
        ending = "none"
    return ending, problems


def main():
    sim, fault = sys.argv[1], sys.argv[2]
    fault_line, allowed = MATRIX[fault]
    failures = []
    for command in COMMANDS:
        for phase in PHASES:
            ending, problems = run_case(sim, fault_line, command, phase)
            if ending not in allowed:
                problems.append("ending %s, allowed: %s" % (ending, ", ".join(sorted(allowed))))
            print("%-22s %-4s %-19s %s" % (fault, command, phase, ending))
            if problems:
                failures.append("%s %s %s: %s" % (fault, command, phase, "; ".join(problems)))
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
