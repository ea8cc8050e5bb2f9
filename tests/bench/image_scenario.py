#!/usr/bin/env python3
"""A bench scenario in image mode: the board image on the emulated Cortex-M4 against the
same bench as the host build. Both runs must end with the scenario's exit code and give
the same console lines: the same text, and the same numbers except those that the time
the processor itself takes moves, each within the tolerance TOLERANCES gives it. The
image's stack must also stay STACK_MARGIN bytes inside its reserve.

In the host build computation is free; in image mode every instruction costs its cycles,
so a capture starts a little later, a timer's count is read some counts on, a run that
ends on a settle or a time-out ends a few control steps apart, and the motor and the
controllers' state at the end follow from that. What depends on no timing (the lines,
the end reasons, flags, error counts, sample counts, verdicts) is compared exactly.

  image_scenario.py SIM IMAGE.elf SCRIPT
"""
import os
import re
import subprocess
import sys
import tempfile

# Field -> (absolute, relative): numbers a and b agree if |a - b| <= absolute +
# relative * max(|a|, |b|). A field is the name before its number ("duration=49949",
# "Iq=6[-4,46]": the list's numbers belong to Iq). Every field not named is exact.
TOLERANCES = {
    # When things happen: the image reaches each step some cycles after the host build,
    # and a run ends on the control step where it settles or times out (a few steps
    # apart: 100 steps are 20 ms).
    "duration": (25000, 0.05),  # us
    "rate": (100, 0.05),  # Hz, from the duration
    "controls": (150, 0.03),
    "control": (150, 0.03),
    "settle_control": (150, 0.03),
    "n": (150, 0.03),
    "saturated": (150, 0.03),
    "adc": (600, 0.03),  # samples, four per control step
    # TIM1's count when the code reads it after the injected sequence ends: the host build
    # reads it at once; the image some instructions later (1 count is 5.9 ns).
    "min": (100, 0.0),
    "max": (100, 0.0),
    # Angle readings: where the rotor stood when a run began or ended, which after an
    # earlier run depends on how long it coasted; one turn is 16384 counts.
    "raw": (16384, 0.0),
    "raw_start": (16384, 0.0),
    "raw_end": (16384, 0.0),
    # The motion, after a run of a different length (counts of the motor's angle, mdeg of
    # the output's: 600 counts are 1.65 deg of the output).
    "net": (600, 0.02),
    "raw_net": (600, 0.02),
    "motor_final": (600, 0.02),
    "settle_motor_pos": (600, 0.02),
    "motor_error": (600, 0.0),
    "settle_motor_error": (600, 0.0),
    "output_error": (1700, 0.0),
    "counts": (30, 0.05),
    "settle_max": (2, 0.0),
    "settle_motor_speed_x10": (10, 0.0),  # 1 rpm at the settle: noisy on a realistic bench
    "average_rpm_x10": (30, 0.1),
    "average_motor_rpm_x10": (30, 0.1),
    "raw_rpm_x10": (30, 0.1),
    "measured_rpm_x10": (30, 0.1),
    "ref_rpm_x10": (30, 0.1),
    # The controllers' state and the currents, after a different number of samples taken
    # at slightly different moments of the PWM period.
    "Id": (60, 0.6),
    "Iq": (60, 0.6),
    "Isum": (60, 0.0),
    "IQ_FIRST10": (5, 0.0),
    "P": (10, 0.1),
    "I": (3, 0.0),
    "AW": (100, 0.4),  # steps at the limit, in a run of a different length
    "ILIMIT": (100, 0.4),
    "START_BOOST": (10, 0.1),
    "Vd_mean": (20, 0.2),
    "Vq_mean": (20, 0.2),
    "mean": (3, 0.0),
    "range": (3, 0.0),
    "U": (80, 0.2),  # mA, the peaks
    "V": (80, 0.2),
    "W": (80, 0.2),
}

# Lines whose every number has a tolerance of its own: the current controllers'
# integrators at the end of a run, which stops on a different control step and may find
# them just leaked to zero or still charged: within a tenth of their limit (217600).
LINE_TOLERANCES = {
    "CURRENT PI FINAL INTEGRAL_Q8:": (21760, 0.0),
}

# The stack's deepest reach must stay this far inside its reserve: on the chip the stack
# below it would silently overwrite the heap.
STACK_MARGIN = 128

NUMBER = re.compile(r"(?<![A-Za-z_0-9.])-?\d+(?![A-Za-z_0-9])")
NAME = re.compile(r"([A-Za-z_][A-Za-z_0-9]*)[^A-Za-z_0-9]*$")


def field(before):
    """The name a number belongs to: the last name before it, other numbers passed over."""
    match = NAME.search(NUMBER.sub("#", before))
    return match.group(1) if match else ""


def compare_line(host, image):
    """What differs beyond the tolerances between two console lines, or None."""
    if NUMBER.split(host) != NUMBER.split(image):
        return "the text differs"
    line_tolerance = next((t for p, t in LINE_TOLERANCES.items() if host.startswith(p)), None)
    for a, b in zip(NUMBER.finditer(host), NUMBER.finditer(image)):
        x, y = int(a.group()), int(b.group())
        if x == y:
            continue
        name = field(host[: a.start()])
        absolute, relative = line_tolerance or TOLERANCES.get(name, (0, 0.0))
        if abs(x - y) > absolute + relative * max(abs(x), abs(y)):
            return "%s: %d against %d" % (name or "a number", y, x)
    return None


def image_script(text):
    """The script for image mode: each expect's text ends before the first number whose
    field has a tolerance (a scenario may name the host build's durations to the
    microsecond); the console lines are then compared within the tolerances."""
    lines = []
    for line in text.split("\n"):
        match = re.match(r"^(expect )(.*?)( \d+)?$", line)
        if match and not line.startswith("expect  "):
            body = match.group(2)
            for number in NUMBER.finditer(body):
                if field(body[: number.start()]) in TOLERANCES:
                    body = body[: number.start()]
                    break
            line = match.group(1) + body + (match.group(3) or "")
        lines.append(line)
    return "\n".join(lines)


def header(script):
    args, code = [], 0
    with open(script) as f:
        for line in f:
            match = re.match(r"^# args: *(.*)$", line)
            if match:
                args = match.group(1).split()
            match = re.match(r"^# exit: *([0-9]+)", line)
            if match:
                code = int(match.group(1))
    return args, code


def main():
    sim, image, script = sys.argv[1:4]
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    args, expected = header(script)
    runs = {}
    with open(script) as f:
        loosened = image_script(f.read())
    with tempfile.NamedTemporaryFile("w", suffix=".script") as image_copy:
        image_copy.write(loosened)
        image_copy.flush()
        for mode, path, extra in (("host", script, []),
                                  ("image", image_copy.name, ["--image", image, "--stats"])):
            done = subprocess.run([sim, "--script", path] + args + extra, cwd=root,
                                  capture_output=True, timeout=600)
            runs[mode] = done
            if done.returncode != expected:
                sys.exit("%s build: exit code %d, expected %d\n%s" %
                         (mode, done.returncode, expected, done.stderr.decode(errors="replace")))
    host = runs["host"].stdout.decode("latin-1").split("\r\n")
    imaged = runs["image"].stdout.decode("latin-1").split("\r\n")
    if len(host) != len(imaged):
        sys.exit("image mode gave %d console lines, the host build %d" % (len(imaged), len(host)))
    failures = []
    for number, (a, b) in enumerate(zip(host, imaged), 1):
        problem = compare_line(a, b)
        if problem:
            failures.append("line %d: %s\n  host:  %s\n  image: %s" % (number, problem, a, b))
    stack = re.search(rb"stack: deepest 0x[0-9a-f]+, (\d+) bytes of the (\d+)-byte reserve",
                      runs["image"].stderr)
    if not stack:
        failures.append("image mode reported no stack depth")
    elif int(stack.group(1)) > int(stack.group(2)) - STACK_MARGIN:
        failures.append("the stack reached %s bytes, within %d bytes of its %s-byte reserve" %
                        (stack.group(1).decode(), STACK_MARGIN, stack.group(2).decode()))
    if failures:
        sys.exit("\n".join(failures))
    print("image mode: %d console lines as the host build's; stack %s of %s bytes" %
          (len(host), stack.group(1).decode(), stack.group(2).decode()))


if __name__ == "__main__":
    main()
