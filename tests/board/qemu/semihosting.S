/* int Semihost_Call(int operation, const void* argument): the semihosting trap; QEMU
 * (-semihosting) carries out the operation and returns its result in r0. */

  .syntax unified
  .cpu cortex-m4
  .thumb

  .section .text.Semihost_Call,"ax",%progbits
  .global Semihost_Call
  .type Semihost_Call, %function
Semihost_Call:
  bkpt  0xab
  bx    lr
  .size Semihost_Call, .-Semihost_Call
