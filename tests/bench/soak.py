#!/usr/bin/env python3
"""The soak: many consecutive confirmed runs in one session (moves and speed runs of both
directions), across the wrap of the millisecond tick (the session starts 5 s before it)
and of the 32-bit cycle counter (every 25.3 s). Every run must end as it should with its
report complete, and a repeated command must give the same figures within the stated
tolerances.

  soak.py ORYX_SIM RUNS [--seed N]

The tests run a short version; the long one is `tools/soak.sh` (README)."""
import argparse
import re
import subprocess
import sys
import tempfile
import time

# One cycle of commands; the cycle repeats until RUNS runs are done.
CYCLE = ["A30", "B30", "A90", "B90", "F20", "R20", "A5", "B5"]
# A speed run leaves the rotor coasting (about half a second from 400 motor rpm): the
# next run waits for it to stand still.
SETTLE_MS = {"A": 200, "B": 200, "F": 1000, "R": 1000}
TICK_START = 2**32 - 5000

# What a complete report holds, in this order, after the CONFIRMED line.
REPORT_LINES = ["LOOP ALL OFF:", "LOOP LOG:", "RESULT:", "STEP 0 ", "STEP 1 ",
                "CURRENT PI FINAL", "FAULT BITS:", "READY AGAIN"]
# The figures of a repeated command against its first run: where a move settled, in
# motor counts, within the settle window of one output degree (364 counts: a move ends
# once it rests anywhere inside it, and 1000 runs spread by up to about 105 counts), and a
# speed run's average speed.
MOTOR_FINAL_COUNTS = 364
SPEED_X10_PERMILLE = 10  # 1 %


SPREAD = {}


def script(runs):
    lines = ["expect READY: BUS OFF", "send H", "expect PREFLIGHT PASS", "send Z",
             "expect ZERO PASS"]
    for i in range(runs):
        command = CYCLE[i % len(CYCLE)]
        lines += ["send %s\\r" % command, "expect ARMED", "send Y", "expect CONFIRMED",
                  "expect READY AGAIN 15000", "wait %d" % SETTLE_MS[command[0]]]
    return "\n".join(lines) + "\n"


def check(output, runs):
    """Problems found in the console output of the session."""
    problems = []
    text = output.decode("ascii", "replace").split("\r\n")
    starts = [i for i, line in enumerate(text) if line.startswith("CONFIRMED")]
    if len(starts) != runs:
        return ["%d confirmed runs, expected %d" % (len(starts), runs)]
    first = {}
    for n, start in enumerate(starts):
        command = CYCLE[n % len(CYCLE)]
        end = starts[n + 1] if n + 1 < runs else len(text)
        body = text[start + 1:end]
        found = [next((line for line in body if marker in line), None) for marker in REPORT_LINES]
        if None in found:
            problems.append("run %d %s: report lacks %s" %
                            (n, command, REPORT_LINES[found.index(None)]))
            continue
        ending = re.search(r"reason=(\w+) result=(\w+)", found[0])
        wanted = "SPEED_DURATION_DONE" if command[0] in "FR" else "DONE_SETTLED"
        if not ending or ending.groups() != (wanted, "PASS"):
            problems.append("run %d %s: %s" % (n, command, found[0]))
            continue
        figure = (re.search(r"average_motor_rpm_x10=(-?\d+)", found[2]) if command[0] in "FR"
                  else re.search(r"motor_final=(-?\d+)", found[2]))
        value = int(figure.group(1))
        if command not in first:
            first[command] = value
            continue
        reference = first[command]
        SPREAD[command] = max(SPREAD.get(command, 0), abs(value - reference))
        tolerance = (MOTOR_FINAL_COUNTS if command[0] in "AB"
                     else abs(reference) * SPEED_X10_PERMILLE / 1000)
        if abs(value - reference) > tolerance:
            problems.append("run %d %s: %d against %d at its first run" %
                            (n, command, value, reference))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("sim")
    parser.add_argument("runs", type=int)
    parser.add_argument("--seed", default="1")
    options = parser.parse_args()
    with tempfile.NamedTemporaryFile("w", suffix=".script") as f:
        f.write(script(options.runs))
        f.flush()
        began = time.monotonic()
        done = subprocess.run([options.sim, "--script", f.name, "--seed", options.seed,
                               "--tick-start", str(TICK_START)], capture_output=True)
        wall = time.monotonic() - began
    problems = check(done.stdout, options.runs)
    if done.returncode != 0:
        problems.insert(0, "exit code %d: %s" % (done.returncode, done.stderr.decode()[-400:]))
    virtual_s = sum(float(x) for x in re.findall(rb"oryx-sim: run: gates driven ([0-9.]+) s",
                                                 done.stderr))
    print("soak: %d runs, %.1f s with the gates driven, %.1f s wall; largest spread of a "
          "repeated command: %s" % (options.runs, virtual_s, wall, SPREAD))
    if problems:
        print("\n".join(problems[:50]))
        sys.exit(1)


if __name__ == "__main__":
    main()
