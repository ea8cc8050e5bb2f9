# Builds the release oryx-sim that the image scenarios run on (cmake -P): the sim preset
# into BUILD_DIR, configured only when needed and rebuilt incrementally.
if(NOT EXISTS ${BUILD_DIR}/build.ninja)
  execute_process(COMMAND ${CMAKE_COMMAND} --preset sim -B ${BUILD_DIR}
                  WORKING_DIRECTORY ${ORYX_ROOT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the release oryx-sim in ${BUILD_DIR} failed")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target oryx-sim
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the release oryx-sim in ${BUILD_DIR} failed")
endif()
