/* QEMU's mps2-an386 (Cortex-M4F): code in the 4 MB SSRAM at 0 (the vector table at 0
 * is taken at reset), data in the 4 MB SSRAM at 0x20000000. The sections and symbols
 * are those of the board's linker script, so the board's own reset code and newlib
 * hooks run here unchanged. */

ENTRY(Reset_Handler)

MEMORY
{
  CODE (rx)  : ORIGIN = 0x00000000, LENGTH = 4M
  RAM  (xrw) : ORIGIN = 0x20000000, LENGTH = 4M
}

_estack = ORIGIN(RAM) + LENGTH(RAM);
_Min_Heap_Size = 0x800;
_Min_Stack_Size = 0x4000;

SECTIONS
{
  .isr_vector : { KEEP(*(.isr_vector)) } >CODE
  .text :
  {
    *(.text) *(.text*)
    KEEP(*(.init)) KEEP(*(.fini))
  } >CODE
  .rodata : { *(.rodata) *(.rodata*) } >CODE
  .ARM.extab : { *(.ARM.extab*) } >CODE
  .ARM : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } >CODE
  .preinit_array :
  {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array*))
    PROVIDE_HIDDEN(__preinit_array_end = .);
  } >CODE
  .init_array :
  {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array*))
    PROVIDE_HIDDEN(__init_array_end = .);
  } >CODE
  .fini_array :
  {
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array*))
    PROVIDE_HIDDEN(__fini_array_end = .);
  } >CODE

  _sidata = LOADADDR(.data);
  .data :
  {
    . = ALIGN(4);
    _sdata = .;
    *(.data) *(.data*)
    . = ALIGN(4);
    _edata = .;
  } >RAM AT> CODE

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    _sbss = .;
    __bss_start__ = _sbss;
    *(.bss) *(.bss*) *(COMMON)
    . = ALIGN(4);
    _ebss = .;
    __bss_end__ = _ebss;
  } >RAM

  ._user_heap_stack (NOLOAD) :
  {
    . = ALIGN(8);
    PROVIDE(end = .);
    PROVIDE(_end = .);
    . = . + _Min_Heap_Size;
    . = . + _Min_Stack_Size;
    . = ALIGN(8);
  } >RAM

  .ARM.attributes 0 : { *(.ARM.attributes) }
}
