#!/usr/bin/env python3
"""Faults of an image's own making, in image mode, on small images made here: an access
to an unmapped address, an undefined instruction, a stack pointer outside the SRAM,
unaligned accesses where the chip faults, and an FPU instruction while CPACR keeps the FPU
off. Standard error must name the fault, the PC of the instruction that made it with its
function from the image's symbols, the address, and the status the chip sets (CFSR,
HFSR); the image's HardFault handler then runs (its endless loop is the halt; the safety
monitor may then speak, as these images never set up the gate pins). A fault while
HardFault's frame cannot be stacked locks the processor up.

  image_faults.py SIM
"""
import os
import struct
import subprocess
import sys
import tempfile

FLASH = 0x08000000
RESET = 0x40  # the reset handler's offset in the flash, after the vector table
HARD_FAULT = 0x70


LITERALS = RESET + 0x40  # the reset handler's literal words


def ldr_literal(register, at, literal):
    """`ldr REGISTER, [pc, #...]` as the code's halfword number `at`, loading the literal
    word number `literal`."""
    pc = (FLASH + RESET + 2 * at + 4) & ~3
    return 0x4800 | register << 8 | (FLASH + LITERALS + 4 * literal - pc) // 4


def image(code, literals):
    """An ARM executable: the vector table (stack, Reset_Handler, HardFault_Handler), the
    reset handler's Thumb code with its literal words after it, HardFault_Handler's `b .`,
    and a symbol table naming both handlers."""
    flash = bytearray(b"\xff" * 0x100)
    flash[0:16] = struct.pack("<IIII", 0x20020000, FLASH + RESET + 1, 0, FLASH + HARD_FAULT + 1)
    assert 2 * len(code) <= HARD_FAULT - RESET
    for k, halfword in enumerate(code):
        flash[RESET + 2 * k:RESET + 2 * k + 2] = struct.pack("<H", halfword)
    for k, word in enumerate(literals):
        flash[LITERALS + 4 * k:LITERALS + 4 * k + 4] = struct.pack("<I", word)
    flash[HARD_FAULT:HARD_FAULT + 2] = struct.pack("<H", 0xE7FE)
    names = b"\0Reset_Handler\0HardFault_Handler\0"
    symbols = (b"\0" * 16 +
               struct.pack("<IIIBBH", 1, FLASH + RESET + 1, HARD_FAULT - RESET, 0x12, 0, 1) +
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


UDF = 0xDE00
NOP = 0xBF00
DSB_ISB = [0xF3BF, 0x8F4F, 0xF3BF, 0x8F6F]
UNALIGNED = "an unaligned access (UsageFault UNALIGNED) at PC %s; HardFault (CFSR 0x01000000"
CCR, CPACR = 0xE000ED14, 0xE000ED88

CASES = [
    # ldr r0, =0x60000000; movs r2, #1; ldr r1, [r0]: the PC is the failing load's, not its
    # block's start.
    ("unmapped access", [ldr_literal(0, 0, 0), 0x2201, 0x6801, UDF], [0x60000000],
     ["an access to an unmapped address at PC 0x08000044 (Reset_Handler+0x4), address "
      "0x60000000; HardFault (CFSR 0x00008200, HFSR 0x40000000)"]),
    # Inside the peripheral range but on no register page: unmapped too.
    ("unmapped peripheral address", [ldr_literal(0, 0, 0), 0x6801, UDF], [0x40030000],
     ["an access to an unmapped address at PC 0x08000042 (Reset_Handler+0x2), address "
      "0x40030000; HardFault (CFSR 0x00008200"]),
    # The same on a register page no block holds: a bus error, the store's PC.
    ("bus error", [ldr_literal(0, 0, 0), 0x2201, 0x6002, UDF], [0x40012FF0],
     ["at PC 0x08000044 (Reset_Handler+0x4), address 0x40012ff0; HardFault (CFSR 0x00008200"]),
    ("undefined instruction", [UDF, NOP], [],
     ["an undefined instruction at PC 0x08000040 (Reset_Handler+0x0); HardFault (CFSR "
      "0x00010000, HFSR 0x40000000)"]),
    # ldr r0, =0x30000000; mov sp, r0; udf #0
    ("stack outside the SRAM", [ldr_literal(0, 0, 0), 0x4685, UDF], [0x30000000],
     ["an undefined instruction at PC 0x08000044 (Reset_Handler+0x4)",
      "the processor locked up at PC 0x08000044 (Reset_Handler+0x4)"]),
    # Unaligned where the chip always faults: ldmia r0!, {r1, r2}; ldrd r2, r3, [r0];
    # strd r2, r3, [r0, #8] (the offset keeps the base's misalignment); stmdb r0!, {r1, r2}.
    ("unaligned LDM", [ldr_literal(0, 0, 0), 0x2201, 0xC806, UDF], [0x20000102],
     [UNALIGNED % "0x08000044 (Reset_Handler+0x4)"]),
    ("unaligned LDRD", [ldr_literal(0, 0, 0), 0xE9D0, 0x2300, UDF], [0x20000101],
     [UNALIGNED % "0x08000042 (Reset_Handler+0x2)"]),
    ("unaligned STRD", [ldr_literal(0, 0, 0), 0xE9C0, 0x2302, UDF], [0x20000106],
     [UNALIGNED % "0x08000042 (Reset_Handler+0x2)"]),
    ("unaligned STMDB", [ldr_literal(0, 0, 0), 0xE920, 0x0006, UDF], [0x20000103],
     [UNALIGNED % "0x08000042 (Reset_Handler+0x2)"]),
    # An access whose base no earlier instruction of its block writes (the branch ends the
    # block that loads r0) is checked at its block's start: on every pass, so the second,
    # at 0x20000101, faults. ldr r0, =0x20000100; b.n 1f; 1: ldrd r2, r3, [r0];
    # adds r0, #1; b.n 1b.
    ("unaligned LDRD on a later pass", [ldr_literal(0, 0, 0), 0xE7FF, 0xE9D0, 0x2300, 0x3001,
                                         0xE7FB, UDF], [0x20000100],
     [UNALIGNED % "0x08000044 (Reset_Handler+0x4)"]),
    # An unaligned word load runs without CCR.UNALIGN_TRP (the udf after it is the fault),
    # and faults once UNALIGN_TRP is set (the write, DSB, ISB as the architecture asks).
    ("unaligned LDR allowed", [ldr_literal(0, 0, 0), 0x6801, UDF], [0x20000101],
     ["an undefined instruction at PC 0x08000044"]),
    ("unaligned LDR trapped",
     [ldr_literal(0, 0, 0), 0x2108, 0x6001] + DSB_ISB + [ldr_literal(0, 7, 1), 0x8801, UDF],
     [CCR, 0x20000101], [UNALIGNED % "0x08000050 (Reset_Handler+0x10)"]),
    # An LDM in an IT block whose condition fails does not run: cmp r0, r0; it ne; ldmne.
    ("unaligned LDM skipped", [ldr_literal(0, 0, 0), 0x4280, 0xBF18, 0xC806, UDF],
     [0x20000102], ["an undefined instruction at PC 0x08000048"]),
    # vmov s0, r0 with CPACR at its reset value; then with CP10, CP11 at full access.
    ("FPU off", [0x2001, 0xEE00, 0x0A10, UDF], [],
     ["an FPU instruction with CP10 and CP11 off in CPACR (UsageFault NOCP) at PC 0x08000042 "
      "(Reset_Handler+0x2); HardFault (CFSR 0x00080000, HFSR 0x40000000)"]),
    ("FPU on",
     [ldr_literal(0, 0, 0), ldr_literal(1, 1, 1), 0x6001] + DSB_ISB + [0xEE00, 0x0A10, UDF],
     [CPACR, 0x00F00000], ["an undefined instruction at PC 0x08000052"]),
]


def main():
    sim = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "wait.script")
        with open(script, "w") as f:
            f.write("wait 50\n")
        for what, code, literals, expected in CASES:
            path = os.path.join(folder, "case.elf")
            with open(path, "wb") as f:
                f.write(image(code, literals))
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
