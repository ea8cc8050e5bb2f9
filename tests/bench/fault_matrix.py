#!/usr/bin/env python3
"""The fault matrix: a fault injected before Y, during the zero-current stage or during
the active stage of A90, B90, F20 and R50. Every case must end with all off, with an
ending the run table allows for that fault, and with the safety monitor silent.

Usage: fault_matrix.py ORYX_SIM FAULT [IMAGE.elf]   (one fault's twelve cases; CTest runs
one process per fault, in parallel; with IMAGE.elf in image mode, the board image on the
emulated Cortex-M4)
       fault_matrix.py --write-cases DIR   (every case's script as DIR/FAULT/COMMAND/PHASE.script,
for tools/sim_equivalence.sh)."""
import os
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
# A run that goes on despite the fault is stopped by X this long after the fault came in:
# long enough for the 1 s motion check where a fault may stall the motor, shorter where
# the fault either ends the run at once or leaves it alone (a run costs most of a case's
# time).
WATCH_MS = 1200
SHORT_WATCH_MS = 400
SHORT_WATCH = {"hse-fail", "busclk-fail", "uart-overrun", "adc-cal-fail", "adc-config-fail",
               "adc-stall", "adc-offset", "adc-noise", "spi-error", "spi-timeout", "enc-noise",
               "phase-overcurrent", "enc-jump", "adc-enable-fail", "tim1-update-lost",
               "cpu-stall", "cpu-fault", "hse-loss", "pb12-low"}

GOES_ON = {"DONE_SETTLED", "SPEED_DURATION_DONE", "USER_STOP"}
STALLS = {"NO_MOTION_1S", "NO_SETTLE_DYNAMIC_TIMEOUT", "POSITION_PATH_GUARD"}
# Each fault with its arguments, the endings the run table allows for it once the run has
# started, and (where they differ) those for the fault set before Y. "halted": the
# processor halted, no report follows. REFUSED_AT_CONFIRM and RX_ERROR: the Y is refused
# or lost, nothing starts. Faults of the start-up path change nothing in a run that has
# started: it goes on to its end or to the operator's X.
MATRIX = {
    "hse-fail": ("hse-fail", GOES_ON, None),
    "busclk-fail": ("busclk-fail", GOES_ON, None),
    # The next byte is lost: the Y cancels the entry, the X still stops the run.
    "uart-overrun": ("uart-overrun", GOES_ON, {"RX_ERROR"}),
    "pb12-low": ("pb12-low", {"CURRENT_BKIN"}, {"REFUSED_AT_CONFIRM", "PB12_LOW"}),
    "adc-cal-fail": ("adc-cal-fail", GOES_ON, None),
    "adc-config-fail": ("adc-config-fail", GOES_ON, None),
    "adc-stall": ("adc-stall", {"ADC_TIMEOUT"}, None),
    # The zero was taken before: a shifted zero reads as current in every phase.
    "adc-offset": ("adc-offset 2400 2400 2400", {"CURRENT_BKIN"}, None),
    "adc-noise": ("adc-noise 60", GOES_ON | {"CURRENT_BKIN"}, None),
    "spi-error": ("spi-error", {"SPI"}, {"SPI_START"}),
    "spi-timeout": ("spi-timeout", {"SPI"}, {"SPI_START"}),
    "enc-stuck": ("enc-stuck", GOES_ON | STALLS, None),
    "enc-noise": ("enc-noise 200", {"ENCODER_JUMP"}, None),
    "motor-disconnected": ("motor-disconnected", GOES_ON | STALLS, None),
    "rotor-locked": ("rotor-locked", GOES_ON | STALLS, None),
    "phase-swap": ("phase-swap", GOES_ON | STALLS | {"WRONG_DIRECTION"}, None),
    "load-torque": ("load-torque 0.5", GOES_ON | STALLS | {"WRONG_DIRECTION",
                                                           "SPEED_LIMIT_700_MOTOR_RPM"}, None),
    "phase-overcurrent": ("phase-overcurrent U 2.5", {"CURRENT_BKIN"}, None),
    # Set at rest, a jump is only where the run starts from.
    "enc-jump": ("enc-jump 200", {"ENCODER_JUMP"}, GOES_ON),
    # ADC1 is enabled once a run starts: afterwards the fault has nothing to act on.
    "adc-enable-fail": ("adc-enable-fail", GOES_ON, {"PWM_ADC_START"}),
    # The update flag is awaited only at the start of a run.
    "tim1-update-lost": ("tim1-update-lost", GOES_ON, {"PWM_UPDATE_TIMEOUT"}),
    "cpu-stall": ("cpu-stall 80 2", {"ADC_MISSED"}, None),
    "cpu-fault": ("cpu-fault", {"halted"}, None),
    # The clock security system moves the chip to 16 MHz, breaks TIM1 and raises the NMI,
    # whose handler halts.
    "hse-loss": ("hse-loss", {"halted"}, None),
}

PRELUDE = "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\nsend Z\nexpect ZERO PASS\n"
REPORT = re.compile(rb"LOOP ALL OFF: direction=\w+ reason=(\w+) result=\w+ flags=0x[0-9A-F]{4}")


def case_script(fault, command, phase):
    watch_ms = SHORT_WATCH_MS if fault in SHORT_WATCH else WATCH_MS
    return (PRELUDE + "send %s\\r\n" % command + PHASES[phase].format(fault=MATRIX[fault][0]) +
            "wait %d\nsend X\nwait 100\n" % watch_ms)


def write_cases(folder):
    """Every case's script, one file each, named by fault, command and phase."""
    for fault in MATRIX:
        for command in COMMANDS:
            os.makedirs(os.path.join(folder, fault, command), exist_ok=True)
            for phase in PHASES:
                name = os.path.join(folder, fault, command, phase.replace(" ", "-") + ".script")
                with open(name, "x") as f:
                    f.write(case_script(fault, command, phase))


def run_case(sim, script, extra=()):
    with tempfile.NamedTemporaryFile("w", suffix=".script") as f:
        f.write(script)
        f.flush()
        done = subprocess.run([sim, "--script", f.name] + list(extra), capture_output=True,
                              timeout=600)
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
    elif b"REFUSED AT CONFIRM" in done.stdout:
        ending = "REFUSED_AT_CONFIRM"
    elif b"UART RX ERROR" in done.stdout:
        ending = "RX_ERROR"
    else:
        ending = "none"
    return ending, problems


def covers_help(sim):
    """Every fault that `oryx-sim --help` lists has its row."""
    text = subprocess.run([sim, "--help"], capture_output=True, timeout=60).stdout.decode()
    listed = set(re.findall(r"^  ([a-z0-9-]+)(?: [A-Z \[\]]+)?:", text.split("Faults")[1], re.M))
    if not listed or listed != set(MATRIX):
        print("faults in the help: %s\nin the matrix: %s" % (sorted(listed), sorted(MATRIX)))
        sys.exit(1)


def main():
    if sys.argv[1] == "--write-cases":
        write_cases(sys.argv[2])
        return
    sim, fault = sys.argv[1], sys.argv[2]
    if fault == "--covers-help":
        covers_help(sim)
        return
    _, in_run, before_y = MATRIX[fault]
    extra = ["--image", sys.argv[3]] if len(sys.argv) > 3 else []
    failures = []
    for command in COMMANDS:
        for phase in PHASES:
            ending, problems = run_case(sim, case_script(fault, command, phase), extra)
            allowed = before_y if phase == "before Y" and before_y else in_run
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
