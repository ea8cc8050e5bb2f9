#!/usr/bin/env python3
"""Faults of an image's own making, in image mode, on small images made here: an access
to an unmapped address, an undefined instruction, and a stack pointer outside the SRAM.
Standard error must name the fault, the PC with its function from the image's symbols,
the address, and the status the chip sets (CFSR, HFSR); the image's HardFault handler then
runs (its endless loop is the halt; the safety monitor may then speak, as these images
never set up the gate pins). A fault while HardFault's frame cannot be stacked locks the
processor up.

  image_faults.py SIM
"""
import os
import struct
import subprocess
import sys
import tempfile

FLASH = 0x08000000
RESET = 0x40  # the reset handler's offset in the flash, after the vector table
HARD_FAULT = 0x60


def image(code, literal):
    """An ARM executable: the vector table (stack, Reset_Handler, HardFault_Handler), the
    reset handler's Thumb code with a literal word 8 bytes on, HardFault_Handler's `b .`,
    and a symbol table naming both handlers."""
    flash = bytearray(b"\xff" * 0x80)
    flash[0:16] = struct.pack("<IIII", 0x20020000, FLASH + RESET + 1, 0, FLASH + HARD_FAULT + 1)
    for k, halfword in enumerate(code):
        flash[RESET + 2 * k:RESET + 2 * k + 2] = struct.pack("<H", halfword)
    flash[RESET + 8:RESET + 12] = struct.pack("<I", literal)
    flash[HARD_FAULT:HARD_FAULT + 2] = struct.pack("<H", 0xE7FE)
    names = b"\0Reset_Handler\0HardFault_Handler\0"
    symbols = (b"\0" * 16 +
               struct.pack("<IIIBBH", 1, FLASH + RESET + 1, 16, 0x12, 0, 1) +
               struct.pack("<IIIBBH", 15, FLASH + HARD_FAULT + 1, 2, 0x12, 0, 1))
    code_at = 0x100
    symbols_at = code_at + len(flash)
    names_at = symbols_at + len(symbols)
    sections_at = (names_at + len(names) + 3) & ~3
    header = struct.pack("<4sBBBB8xHHIIIIIHHHHHH", b"\x7fELF", 1, 1, 1, 0, 2, 40, 1,
                         FLASH + RESET + 1, 52, sections_at, 0x05000400, 52, 32, 1, 40, 3, 0)
    segment = struct.pack("<IIIIIIII", 1, code_at, FLASH, FLASH, len(flash), len(flash), 5, 4)
    sections = (b"\0" * 40 +
                struct.pack("<IIIIIIIIII", 0, 2, 0, 0, symbols_at, len(symbols), 2, 1, 4, 16) +
                struct.pack("<IIIIIIIIII", 0, 3, 0, 0, names_at, len(names), 0, 0, 1, 0))
    body = bytearray(header + segment)
    body += b"\0" * (code_at - len(body)) + flash + symbols + names
    body += b"\0" * (sections_at - len(body)) + sections
    return bytes(body)


CASES = [
    # ldr r0, [pc, #4]; ldr r1, [r0]; b .
    # (The engine keeps the PC of a failed access at its block's start.)
    ("unmapped access", [0x4801, 0x6801, 0xE7FE, 0xBF00], 0x60000000,
     ["an access to an unmapped address in the code from PC 0x08000040 (Reset_Handler+0x0) "
      "on, address 0x60000000; HardFault (CFSR 0x00008200, HFSR 0x40000000)"]),
    # udf #0
    ("undefined instruction", [0xDE00, 0xBF00, 0xBF00, 0xBF00], 0,
     ["an undefined instruction at PC 0x08000040 (Reset_Handler+0x0); HardFault (CFSR "
      "0x00010000, HFSR 0x40000000)"]),
    # ldr r0, [pc, #4]; mov sp, r0; udf #0
    ("stack outside the SRAM", [0x4801, 0x4685, 0xDE00, 0xBF00], 0x30000000,
     ["an undefined instruction at PC 0x08000044 (Reset_Handler+0x4)",
      "the processor locked up at PC 0x08000044 (Reset_Handler+0x4)"]),
]


def main():
    sim = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "wait.script")
        with open(script, "w") as f:
            f.write("wait 50\n")
        for what, code, literal, expected in CASES:
            path = os.path.join(folder, "case.elf")
            with open(path, "wb") as f:
                f.write(image(code, literal))
            done = subprocess.run([sim, "--image", path, "--script", script],
                                  capture_output=True, timeout=60)
            stderr = done.stderr.decode(errors="replace")
            missing = [text for text in expected if text not in stderr]
            if missing:
                failures.append("%s: exit %d, standard error lacks %r:\n%s" %
                                (what, done.returncode, missing, stderr))
    if failures:
        sys.exit("\n".join(failures))
    print("image faults: %d cases named as the chip records them" % len(CASES))


if __name__ == "__main__":
    main()
