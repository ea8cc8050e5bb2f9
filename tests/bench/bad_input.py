#!/usr/bin/env python3
"""oryx-sim refuses bad input before anything runs: exit code 2, a message that starts
"oryx-sim:", no console output, and no file touched (the trace's target included)."""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

SCRIPT = "expect READY: BUS OFF\nsend H\nexpect PREFLIGHT PASS\n"
BENCH = "[board]\npb12_high = true\n"

# (what, extra arguments, a script's text or None, a bench file's text or None)
CASES = [
    ("negative seed", ["--seed", "-1"], SCRIPT, None),
    ("seed beyond 64 bits", ["--seed", "18446744073709551616"], SCRIPT, None),
    ("until beyond virtual time", ["--until", "13563782407140"], SCRIPT, None),
    ("negative until", ["--until", "-5"], SCRIPT, None),
    ("tick start beyond 32 bits", ["--tick-start", "4294967296"], SCRIPT, None),
    ("hexadecimal tick start", ["--tick-start", "0x10"], SCRIPT, None),
    ("unknown option", ["--speed", "3"], SCRIPT, None),
    ("option without its value", ["--seed"], SCRIPT, None),
    ("missing script", ["--script", "/nonexistent/a.script"], None, None),
    ("trace onto the script", ["--trace", "{script}"], SCRIPT, None),
    ("trace onto the bench file", ["--trace", "{bench}"], SCRIPT, BENCH),
    ("trace through a link to the script", ["--trace", "{link}"], SCRIPT, None),
    ("trace in a missing folder", ["--trace", "/nonexistent/t.csv"], SCRIPT, None),
    ("trace onto a folder", ["--trace", "{dir}"], SCRIPT, None),
    ("trace onto a full disk", ["--trace", "/dev/full"], SCRIPT, None),
    ("watch without an image", ["--watch", "uwTick", "--trace", "{dir}/t.csv"], SCRIPT, None),
    ("NaN parameter", [], SCRIPT, "[motor]\nresistance_ohm = nan\n"),
    ("infinite parameter", [], SCRIPT, "[inverter]\nbus_v = inf\n"),
    ("negative infinity", [], SCRIPT, "[drivetrain]\nload_torque_nm = -inf\n"),
    ("parameter out of range", [], SCRIPT, "[sensors]\nma_per_count = 0\n"),
    ("integer out of range", [], SCRIPT, "[drivetrain]\ngear_ratio = 9000000000000000000\n"),
    ("string for a bool", [], SCRIPT, '[board]\npb12_high = "false"\n'),
    ("string for a number", [], SCRIPT, '[motor]\nresistance_ohm = "1.0"\n'),
    ("bool for a number", [], SCRIPT, "[sensors]\nadc_noise_rms_counts = true\n"),
    ("unknown key", [], SCRIPT, "[motor]\nresistanse_ohm = 1.0\n"),
    ("unknown section", [], SCRIPT, "[motors]\nresistance_ohm = 1.0\n"),
    ("section that is no table", [], SCRIPT, "motor = 1\n"),
    ("step too short to end", [], SCRIPT, "[simulation]\nmax_step_us = 0.001\n"),
    ("step longer than a PWM period", [], SCRIPT, "[simulation]\nmax_step_us = 60\n"),
    ("bad fault after a run", [], SCRIPT + "send A30\\r\nexpect ARMED\nsend Y\nwait 3000\nfault enc-noise x\n", None),
    ("unknown fault", [], SCRIPT + "fault gremlin\n", None),
    ("unknown fault cleared", [], SCRIPT + "clear gremlin\n", None),
    ("fractional count", [], SCRIPT + "fault cpu-stall 80 2.7\n", None),
    ("hexadecimal noise", [], SCRIPT + "fault adc-noise 0x20\n", None),
    ("NaN load", [], SCRIPT + "fault load-torque nan\n", None),
    ("jump out of range", [], SCRIPT + "fault enc-jump 9000\n", None),
    ("fractional jump", [], SCRIPT + "fault enc-jump 80.5\n", None),
    ("too few arguments", [], SCRIPT + "fault adc-offset 2000 2000\n", None),
    ("bad phase", [], SCRIPT + "fault phase-overcurrent X 2.5\n", None),
]


def board_image(elf_class=1, data=1, machine=40, paddr=0x08000000, offset=84, filesz=8,
                phoff=52, reset=0x08000009):
    """A small ARM executable: its header, one loadable segment at `paddr` holding the vector
    table's stack pointer and reset entry (or what the arguments make of them)."""
    header = struct.pack("<4sBBBB8xHHIIIIIHHHHHH", b"\x7fELF", elf_class, data, 1, 0, 2,
                         machine, 1, reset, phoff, 0, 0x05000400, 52, 32, 1, 40, 0, 0)
    segment = struct.pack("<IIIIIIII", 1, offset, paddr, paddr, filesz, filesz, 5, 4)
    return header + segment + struct.pack("<II", 0x20020000, reset)


# (what, the image file's bytes[, more arguments]): each refused with --image before
# anything runs.
IMAGE_CASES = [
    ("image that is no ELF file", b"ORYX firmware\n"),
    ("image cut inside its header", board_image()[:30]),
    ("64-bit image", board_image(elf_class=2)),
    ("big-endian image", board_image(data=2)),
    ("image for another processor", board_image(machine=3)),
    ("image whose program headers lie past its end", board_image(phoff=4096)),
    ("image whose segment lies past its end", board_image(filesz=4096)),
    ("image segment outside the flash and SRAM", board_image(paddr=0x30000000)),
    ("image segment across the flash's end", board_image(paddr=0x0807FFFC)),
    ("image without a Thumb reset entry", board_image(reset=0x08000008)),
    ("image with nothing in the flash", board_image(paddr=0x20000000)),
    ("watch of a variable the image lacks", board_image(),
     ["--trace", "{dir}/t.csv", "--watch", "uwTick"]),
    ("watch without a trace", board_image(), ["--watch", "uwTick"]),
]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run_case(sim, folder, what, extra, script, bench, image=None):
    paths = {"dir": folder}
    args = [sim]
    if image is not None:
        paths["image"] = os.path.join(folder, "case.elf")
        with open(paths["image"], "wb") as f:
            f.write(image)
        args += ["--image", paths["image"]]
    if script is not None:
        paths["script"] = os.path.join(folder, "case.script")
        with open(paths["script"], "w") as f:
            f.write(script)
        paths["link"] = os.path.join(folder, "link.csv")
        os.symlink(paths["script"], paths["link"])
        args += ["--script", paths["script"]]
    if bench is not None:
        paths["bench"] = os.path.join(folder, "case.toml")
        with open(paths["bench"], "w") as f:
            f.write(bench)
        args += ["--bench", paths["bench"]]
    args += [a.format(**paths) for a in extra]
    before = {name: digest(p) for name, p in paths.items() if os.path.isfile(p)}
    listing = sorted(os.listdir(folder))
    done = subprocess.run(args, capture_output=True, timeout=60)
    problems = []
    if done.returncode != 2:
        problems.append("exit code %d" % done.returncode)
    if not done.stderr.startswith(b"oryx-sim: "):
        problems.append("message %r" % done.stderr[:120])
    if done.stdout:
        problems.append("console output %r" % done.stdout[:80])
    if {n: digest(p) for n, p in paths.items() if os.path.isfile(p)} != before:
        problems.append("an input file changed")
    if sorted(os.listdir(folder)) != listing:
        problems.append("files appeared: %s" % sorted(set(os.listdir(folder)) - set(listing)))
    return problems


def main():
    failures = []
    for what, extra, script, bench in CASES:
        with tempfile.TemporaryDirectory() as folder:
            problems = run_case(sys.argv[1], folder, what, extra, script, bench)
        if problems:
            failures.append("%s: %s" % (what, "; ".join(problems)))
    for what, image, *extra in IMAGE_CASES:
        with tempfile.TemporaryDirectory() as folder:
            problems = run_case(sys.argv[1], folder, what, extra[0] if extra else [], SCRIPT,
                                None, image)
        if problems:
            failures.append("%s: %s" % (what, "; ".join(problems)))
    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print("bad input: %d cases refused" % (len(CASES) + len(IMAGE_CASES)))


if __name__ == "__main__":
    main()
