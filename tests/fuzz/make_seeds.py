#!/usr/bin/env python3
"""Writes the console fuzzer's seed corpus: sessions an operator would type, as the
fuzzer's two-byte steps (what, argument).  make_seeds.py FOLDER"""
import os
import sys

SEND, GAP_4MS, GAP_50MS, FAULT, CLEAR = 3, 4, 5, 6, 7
FAULTS = ["hse-fail", "busclk-fail", "uart-overrun", "pb12-low", "adc-cal-fail",
          "adc-config-fail", "adc-stall", "adc-offset", "adc-noise", "spi-error",
          "spi-timeout", "enc-stuck", "enc-noise", "adc-enable-fail", "tim1-update-lost",
          "motor-disconnected", "rotor-locked", "phase-swap", "load-torque",
          "phase-overcurrent", "enc-jump", "cpu-stall", "cpu-fault"]


def send(text):
    return b"".join(bytes([SEND, ord(c)]) for c in text)


def gap(ms):
    out = b""
    while ms > 0:
        step = min(ms // 50, 255)
        out += bytes([GAP_50MS, step])
        ms -= step * 50
    return out


def fault(name):
    return bytes([FAULT, FAULTS.index(name)])


READY = gap(1200) + send("H") + gap(1500) + send("Z") + gap(1500)
SEEDS = {
    "banner": gap(1000),
    "stray_bytes": gap(1000) + send("?q\x00\xff7\r\n") + gap(300),
    "move_a30": READY + send("A30\r") + gap(300) + send("Y") + gap(2500),
    "move_b90_stopped": READY + send("B90\r") + gap(300) + send("Y") + gap(600) + send("X") + gap(200),
    "speed_f20_stopped": READY + send("F20\r") + gap(300) + send("Y") + gap(1000) + send("x") + gap(200),
    "arm_timeout": READY + send("R50\r") + gap(5500),
    "auto_commit": READY + send("A5") + gap(400) + send("Y") + gap(1500),
    "entry_timeout": READY + send("A3") + gap(200) + send("\r") + gap(100) + send("F") + gap(10500),
    "no_zero": gap(1200) + send("H") + gap(1500) + send("A30\r") + gap(300) + send("Y") + gap(300),
    "jump_in_run": READY + send("R50\r") + gap(300) + send("Y") + gap(400) + fault("enc-jump") + gap(500),
    "fault_in_run": READY + send("A90\r") + gap(300) + send("Y") + gap(300) + fault("cpu-fault") + gap(300),
    "locked_then_cleared": READY + fault("rotor-locked") + send("F5\r") + gap(300) + send("Y") + gap(1500)
    + bytes([CLEAR, FAULTS.index("rotor-locked")]) + send("A10\r") + gap(300) + send("Y") + gap(1500),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
