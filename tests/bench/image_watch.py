#!/usr/bin/env python3
"""--watch in image mode: the trace gains a column per watched variable of the image,
read from its RAM at each row. The image's millisecond tick must follow the trace's own
time, and its core-clock variable must show the 16 MHz of reset, then 170 MHz; members
found by name through the image's DWARF data must read as the firmware sets them (the
console's baud rate once the UART is set up, the run's control steps as its report
counts them at the end); a member the type lacks is refused, and so is a member of an
image whose DWARF data is damaged, with no more than a message. `oryx plot` draws the run
with the watched columns on a panel of their own.

  image_watch.py SIM IMAGE.elf ORYX
"""
import csv
import os
import random
import re
import struct
import subprocess
import sys
import tempfile


def sections(elf):
    """Name -> (offset, size) of the ELF's sections."""
    table, = struct.unpack_from("<I", elf, 0x20)
    count, names = struct.unpack_from("<HH", elf, 0x30)
    headers = [struct.unpack_from("<10I", elf, table + 40 * k) for k in range(count)]
    base = headers[names][4]
    name = lambda h: elf[base + h[0]:elf.index(b"\0", base + h[0])].decode()
    return {name(h): (h[4], h[5]) for h in headers}


def damaged(sim, image, root, folder):
    """Problems of watched members in copies of the image with bytes of their DWARF data
    overwritten: each run must refuse the member (exit 2) or read it, never crash."""
    with open(image, "rb") as f:
        elf = f.read()
    where = sections(elf)
    shuffle = random.Random(21)
    problems = []
    for case in range(8):
        copy = bytearray(elf)
        offset, size = where[(".debug_info", ".debug_abbrev")[case % 2]]
        for _ in range(shuffle.choice([1, 20, 400])):
            copy[offset + shuffle.randrange(size)] = shuffle.randrange(256)
        path = os.path.join(folder, "damaged.elf")
        with open(path, "wb") as f:
            f.write(copy)
        done = subprocess.run([sim, "--image", path, "--script",
                               "tests/bench/runs/report_a30.script", "--trace", os.devnull,
                               "--watch", "main::stats.control_samples,huart2.Init.BaudRate",
                               "--until", "20"], cwd=root, capture_output=True, timeout=60)
        if done.returncode not in (0, 2) or b"Sanitizer" in done.stderr:
            problems.append("damaged DWARF data %d: exit code %d, %s" %
                            (case, done.returncode, done.stderr.decode(errors="replace")[-600:]))
    return problems


def main():
    sim, image, oryx = sys.argv[1:4]
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "watch.csv")
        done = subprocess.run(
            [sim, "--image", image, "--script", "tests/bench/runs/report_a30.script", "--trace",
             trace, "--watch", "uwTick,SystemCoreClock:u32,huart2.Init.BaudRate,"
             "main::stats.control_samples"],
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
    columns = ["uwTick", "SystemCoreClock:u32", "huart2.Init.BaudRate",
               "main::stats.control_samples"]
    if not rows or list(rows[0])[-4:] != columns:
        problems.append("the trace's last columns are %s" % (list(rows[0])[-4:] if rows else None))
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
        bauds = sorted(set(int(row["huart2.Init.BaudRate"]) for row in rows))
        if bauds != [0, 115200]:
            problems.append("the UART's baud rate reads %s" % bauds)
        report = re.search(rb"LOOP LOG: adc=\d+ control=(\d+)", done.stdout)
        steps = int(rows[-1]["main::stats.control_samples"])
        if not report or steps != int(report.group(1)):
            problems.append("the run's control steps read %d, the report counts %s" %
                            (steps, report.group(1).decode() if report else None))
    refused = subprocess.run([sim, "--image", image, "--script", "tests/bench/runs/report_a30.script",
                              "--trace", os.devnull, "--watch", "huart2.Init.Nope"],
                             cwd=root, capture_output=True, timeout=60)
    if refused.returncode != 2 or b"no member Nope" not in refused.stderr:
        problems.append("a missing member: exit code %d, %s" %
                        (refused.returncode, refused.stderr.decode(errors="replace")))
    with tempfile.TemporaryDirectory() as folder:
        problems += damaged(sim, image, root, folder)
    if not drawn:
        problems.append("oryx plot: %s" % plotted.stderr.decode(errors="replace"))
    if problems:
        sys.exit("\n".join(problems))
    print("watched: %d rows, the tick, the core clock and two members as the image sets them" %
          len(rows))


if __name__ == "__main__":
    main()
