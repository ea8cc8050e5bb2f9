#!/usr/bin/env python3
"""A serial client on oryx-sim's pseudo-terminal: it opens the port as a terminal
program would (raw, input flushed on open), sees the banner and the ready prompt, and
gets REJECTED for a stray byte."""
import os
import re
import select
import subprocess
import sys
import termios
import time
import tty


def read_until(fd, marker, seconds):
    data = b""
    deadline = time.monotonic() + seconds
    while marker not in data and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data += os.read(fd, 4096)
            except OSError:
                break
    return data


def main():
    sim = subprocess.Popen([sys.argv[1], "--pty"], stderr=subprocess.PIPE)
    try:
        path = None
        deadline = time.monotonic() + 10
        while path is None and time.monotonic() < deadline:
            line = sim.stderr.readline().decode()
            found = re.search(r"console on (\S+)", line)
            if found:
                path = found.group(1)
        assert path, "oryx-sim did not name its port"
        mode = os.stat(path).st_mode & 0o777
        assert mode == 0o600, "port mode is %o" % mode

        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIFLUSH)
        banner = read_until(fd, b"then Y.\r\n", 10)
        assert banner.startswith(b"\r\nORYX UNIFIED OUTPUT SPEED + RELATIVE POSITION CONTROL\r\n"), banner[:80]
        assert b"HSE_PLL_TEST status=0 SYSCLK=170000000 result=PASS\r\n" in banner, banner
        os.write(fd, b"?")
        answer = read_until(fd, b"\r\n", 5)
        expected = b"REJECTED. Commands: H, Z, A/B 1..360 deg, F/R 1..75 output rpm, Y, X. ALL OFF\r\n"
        assert answer == expected, answer
        os.close(fd)
        print("pty client: banner and REJECTED seen")
    finally:
        sim.kill()
        sim.wait()


if __name__ == "__main__":
    main()
