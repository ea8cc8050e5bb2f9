#!/usr/bin/env python3
"""A client that writes far faster than 115200 baud to oryx-sim's pseudo-terminal is
paced as on a serial port: the port takes the line rate, the kernel's buffer holds the
rest and the writer waits; the bytes are not queued without bound inside the bench."""
import os
import re
import select
import subprocess
import sys
import time
import tty

LINE_RATE = 11520  # bytes per second at 115200 baud, 10 bits a byte
KERNEL_BUFFER_MOST = 80 * 1024  # what Linux's tty layer holds for a reader, at most


def open_port(sim):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        found = re.search(r"console on (\S+)", sim.stderr.readline().decode())
        if found:
            fd = os.open(found.group(1), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            tty.setraw(fd)
            return fd
    raise AssertionError("oryx-sim did not name its port")


def write_for(fd, payload, seconds):
    """Writes what the port takes within `seconds`; returns the count taken."""
    taken = 0
    deadline = time.monotonic() + seconds
    while taken < len(payload) and time.monotonic() < deadline:
        _, ready, _ = select.select([], [fd], [], 0.05)
        if ready:
            try:
                taken += os.write(fd, payload[taken:])
            except BlockingIOError:
                pass
        # Drain what the board says, so that its output never holds anything up.
        try:
            os.read(fd, 65536)
        except (BlockingIOError, OSError):
            pass
    return taken


def main():
    sim = subprocess.Popen([sys.argv[1], "--pty"], stderr=subprocess.PIPE)
    try:
        fd = open_port(sim)
        # Digits never form a command the board acts on as powered: each entry is refused
        # or times out; the board reads them as it would from the wire.
        payload = b"7" * 200_000
        start = time.monotonic()
        taken = write_for(fd, payload, 2.0)
        elapsed = time.monotonic() - start
        most = KERNEL_BUFFER_MOST + LINE_RATE * elapsed * 1.5
        assert taken < most, "200 kB: %d bytes taken in %.2f s (at most %d)" % (taken, elapsed, most)
        assert taken < len(payload), "the whole 200 kB was taken at once"
        # Once the kernel's buffer is full, the writer goes on at no more than the line rate.
        before = taken
        start = time.monotonic()
        taken += write_for(fd, payload[taken:], 2.0)
        elapsed = time.monotonic() - start
        rate = (taken - before) / elapsed
        assert rate < LINE_RATE * 1.2, "paced at %.0f bytes/s, above the line rate" % rate
        os.close(fd)
        print("pty pacing: %d bytes taken, then %.0f bytes/s" % (taken, rate))
    finally:
        sim.kill()
        sim.wait()


if __name__ == "__main__":
    main()
