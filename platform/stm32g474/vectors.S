/* The vector table, at the reset address and never relocated: the initial stack
 * pointer, the reset entry, the Cortex-M4 system exceptions and the 102 device
 * interrupts (numbers 0 to 101) of the STM32G474. Only SysTick ever runs; the ADC
 * entry is named because its interrupt is enabled in the NVIC (no source in the ADC
 * is), every other device interrupt halts in Default_Handler. */

  .syntax unified
  .cpu cortex-m4
  .thumb

  .section .isr_vector,"a",%progbits
  .global g_pfnVectors
  .type g_pfnVectors, %object
g_pfnVectors:
  .word _estack
  .word Reset_Handler
  .word NMI_Handler
  .word HardFault_Handler
  .word MemManage_Handler
  .word BusFault_Handler
  .word UsageFault_Handler
  .word 0
  .word 0
  .word 0
  .word 0
  .word SVC_Handler
  .word DebugMon_Handler
  .word 0
  .word PendSV_Handler
  .word SysTick_Handler

  /* Device interrupts 0 to 17. */
  .rept 18
  .word Default_Handler
  .endr
  /* 18: ADC1 and ADC2. */
  .word ADC1_2_IRQHandler
  /* 19 to 84. */
  .rept 66
  .word Default_Handler
  .endr
  /* 85: the AES interrupt of the family; the G474 has no AES, the slot is reserved. */
  .word 0
  /* 86 to 101. */
  .rept 16
  .word Default_Handler
  .endr
  .size g_pfnVectors, .-g_pfnVectors
