#!/usr/bin/env python3
"""tools/sim_equivalence.sh on a few cases (scenarios with and without arguments, a fault
matrix command): a build against itself is the same in every case; against a build that
differs in one case's standard output, one's standard error and one's exit code, exactly
those are named, and a case that both builds refuse as bad input is named too, with exit
code 1.

Usage: sim_equivalence_test.py ORYX_SIM WORK_DIR"""
import os
import stat
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "tools", "sim_equivalence.sh")
CASES = ("^console/tick_wrap_commit$|^realistic/a1_no_motion$|^startup/banner$|"
         "^fault_matrix/cpu-fault/A90/")
# Builds that both refuse one case; the changed one also differs from the real one in
# three others, one stream each.
WRAPPER = """#!/bin/sh
case "$*" in
  *a1_no_motion.script*) echo "oryx-sim: refused" >&2; exit 2 ;;
esac
"{sim}" "$@"
code=$?
[ {changed} = 1 ] || exit $code
case "$*" in
  *startup/banner.script*) echo changed ;;
  *tick_wrap_commit.script*) echo changed >&2 ;;
  *cpu-fault/A90/active-stage.script*) code=9 ;;
esac
exit $code
"""


def wrapper(sim, work, changed):
    name = os.path.join(work, "changed-oryx-sim" if changed else "refusing-oryx-sim")
    with open(name, "w") as f:
        f.write(WRAPPER.format(sim=os.path.abspath(sim), changed=int(changed)))
    os.chmod(name, os.stat(name).st_mode | stat.S_IXUSR)
    return name


def equivalence(other, this):
    env = dict(os.environ, SIM_EQUIVALENCE_ONLY=CASES, SIM_EQUIVALENCE_JOBS="2")
    done = subprocess.run([SCRIPT, other, this], capture_output=True, text=True, env=env,
                          timeout=600)
    return done.returncode, done.stdout.splitlines(), done.stderr


def main():
    sim, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []

    code, lines, err = equivalence(sim, sim)
    # Three scenarios and the three phases of one fault's A90.
    if code != 0 or lines != ["6 cases: the same stdout, stderr and exit code on both builds"]:
        failures.append("against itself: exit code %d\n%s\n%s" % (code, "\n".join(lines), err))

    code, lines, err = equivalence(wrapper(sim, work, True), wrapper(sim, work, False))
    expected = ["differs: console/tick_wrap_commit: stderr",
                "refused: realistic/a1_no_motion: exit code 2 on both builds: oryx-sim: refused",
                "differs: startup/banner: stdout",
                "differs: fault_matrix/cpu-fault/A90/active-stage: exit code",
                "6 cases: 4 differ"]
    if code != 1 or lines != expected:
        failures.append("against a changed build: exit code %d\n%s\n%s" %
                        (code, "\n".join(lines), err))

    if failures:
        print("\n\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
