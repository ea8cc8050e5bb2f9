/* Vector table of the QEMU programs: the board's reset entry, and every fault
 * reported with its exception number and the program stopped with exit code 70, so a
 * pure function that touches the board's hardware fails loudly instead of hanging. */

  .syntax unified
  .cpu cortex-m4
  .thumb

  .section .isr_vector,"a",%progbits
  .global g_pfnVectors
g_pfnVectors:
  .word _estack
  .word Reset_Handler
  .rept 14
  .word Qemu_FaultEntry
  .endr

  .section .text.Qemu_FaultEntry,"ax",%progbits
  .global Qemu_FaultEntry
  .type Qemu_FaultEntry, %function
Qemu_FaultEntry:
  mrs   r0, ipsr
  b     Qemu_Fault
  .size Qemu_FaultEntry, .-Qemu_FaultEntry
