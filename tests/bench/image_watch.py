#!/usr/bin/env python3
"""--watch in image mode: the trace gains a column per watched variable of the image,
read from its RAM at each row. The image's millisecond tick must follow the trace's own
time, and its core-clock variable must show the 16 MHz of reset, then 170 MHz; `oryx
plot` draws the run with the watched columns on a panel of their own.

  image_watch.py SIM IMAGE.elf ORYX
"""
import csv
import os
import subprocess
import sys
import tempfile


def main():
    sim, image, oryx = sys.argv[1:4]
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "watch.csv")
        done = subprocess.run(
            [sim, "--image", image, "--script", "tests/bench/runs/report_a30.script", "--trace",
             trace, "--watch", "uwTick,SystemCoreClock:u32"],
            cwd=root, capture_output=True, timeout=300)
        if done.returncode != 0:
            sys.exit("exit code %d: %s" % (done.returncode, done.stderr.decode()))
        with open(trace) as f:
            rows = list(csv.DictReader(f))
        log = os.path.join(folder, "console.log")
        with open(log, "wb") as f:
            f.write(done.stdout)
        picture = os.path.join(folder, "run.png")
        plotted = subprocess.run([oryx, "plot", trace, "-o", picture, "--report", log],
                                 capture_output=True, timeout=120)
        drawn = plotted.returncode == 0 and os.path.getsize(picture) > 0 if os.path.exists(
            picture) else False
    problems = []
    if not rows or list(rows[0])[-2:] != ["uwTick", "SystemCoreClock:u32"]:
        problems.append("the trace's last columns are %s" % (list(rows[0])[-2:] if rows else None))
    else:
        for row in rows[::500]:
            ms = float(row["time_s"]) * 1000.0
            if abs(int(row["uwTick"]) - ms) > 2.0:
                problems.append("at %.1f ms the tick reads %s" % (ms, row["uwTick"]))
                break
        # 0 until the start-up code has copied the initialised data, then the reset clock.
        clocks = [int(row["SystemCoreClock:u32"]) for row in rows]
        first = next((clock for clock in clocks if clock != 0), 0)
        if first != 16000000 or clocks[-1] != 170000000:
            problems.append("the core clock goes from %d to %d" % (first, clocks[-1]))
    if not drawn:
        problems.append("oryx plot: %s" % plotted.stderr.decode(errors="replace"))
    if problems:
        sys.exit("\n".join(problems))
    print("watched: %d rows, the tick and the core clock as the image sets them" % len(rows))


if __name__ == "__main__":
    main()
