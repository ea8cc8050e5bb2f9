# Runs one Cortex-M4 program under QEMU (cmake -P): QEMU, PROGRAM, OUTPUT. The data RAM
# starts filled with a pattern, so the reset code's zero fill is really exercised.
# Fails unless the program exits with status 0.
get_filename_component(work_dir ${OUTPUT} DIRECTORY)
set(pattern ${work_dir}/ram_pattern.bin)
if(NOT EXISTS ${pattern})
  string(REPEAT "UUUUUUUUUUUUUUUU" 16384 fill)  # 256 KB of 0x55
  file(WRITE ${pattern} "${fill}")
endif()

execute_process(
  COMMAND ${QEMU} -M mps2-an386 -display none -monitor none -serial none
          -semihosting-config enable=on,target=native ${EXTRA_ARGS}
          -device loader,file=${pattern},addr=0x20000000,force-raw=on
          -kernel ${PROGRAM}
  OUTPUT_FILE ${OUTPUT}
  ERROR_VARIABLE errors
  INPUT_FILE /dev/null
  TIMEOUT 600
  RESULT_VARIABLE status)
if(NOT DEFINED KEEP_QUIET)
  file(READ ${OUTPUT} text)
  message("${text}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} under QEMU ended with status ${status} ${errors}")
endif()
