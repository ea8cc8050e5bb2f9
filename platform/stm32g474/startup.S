/* Reset path of the board: stack, FPU access, data image, zero fill, the standard
 * library's initialisers, then main. Written in assembly because nothing may touch the
 * stack or a global before they are set up, and C++ may not call main. */

  .syntax unified
  .cpu cortex-m4
  .fpu fpv4-sp-d16
  .thumb

  .section .text.Reset_Handler,"ax",%progbits
  .global Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  ldr   r0, =_estack
  mov   sp, r0
  bl    SystemInit

  /* Initialised data: flash image at _sidata to _sdata.._edata, one word at a time. */
  ldr   r0, =_sdata
  ldr   r1, =_edata
  ldr   r2, =_sidata
  b     2f
1:
  ldr   r3, [r2], #4
  str   r3, [r0], #4
2:
  cmp   r0, r1
  bcc   1b

  /* Zero-initialised data: _sbss.._ebss, one word at a time. */
  ldr   r0, =_sbss
  ldr   r1, =_ebss
  movs  r3, #0
  b     4f
3:
  str   r3, [r0], #4
4:
  cmp   r0, r1
  bcc   3b

  bl    __libc_init_array
  bl    main
  /* main never returns; should it, stay here until a reset. */
5:
  b     5b
  .size Reset_Handler, .-Reset_Handler
