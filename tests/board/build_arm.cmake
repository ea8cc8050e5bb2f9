# Builds the ARM side of the board tests (cmake -P): WHAT=image configures the image
# with the stm32g474 preset, WHAT=qemu the QEMU programs with the same toolchain file;
# both into BUILD_DIR, reconfigured only when needed and rebuilt incrementally.
if(WHAT STREQUAL "image")
  set(configure ${CMAKE_COMMAND} --preset stm32g474 -B ${BUILD_DIR})
  set(source_dir ${ORYX_ROOT})
elseif(WHAT STREQUAL "qemu")
  set(configure ${CMAKE_COMMAND} -S ${ORYX_ROOT}/tests/board/arm -B ${BUILD_DIR} -G Ninja
      --toolchain ${ORYX_ROOT}/cmake/arm-none-eabi.cmake -DCMAKE_BUILD_TYPE=MinSizeRel)
  set(source_dir ${ORYX_ROOT}/tests/board/arm)
else()
  message(FATAL_ERROR "WHAT must be image or qemu")
endif()

if(NOT EXISTS ${BUILD_DIR}/build.ninja)
  execute_process(COMMAND ${configure} WORKING_DIRECTORY ${ORYX_ROOT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${source_dir} for the Cortex-M4 failed (is gcc-arm-none-eabi installed?)")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building ${source_dir} for the Cortex-M4 failed")
endif()
