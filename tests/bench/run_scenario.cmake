# Runs one bench scenario and compares its exit code and console bytes.
file(STRINGS ${SCRIPT} header REGEX "^# (args|exit):")
set(args "")
set(expected_exit 0)
foreach(line ${header})
  if(line MATCHES "^# args: *(.*)$")
    separate_arguments(args UNIX_COMMAND "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^# exit: *([0-9]+)")
    set(expected_exit ${CMAKE_MATCH_1})
  endif()
endforeach()

execute_process(COMMAND ${SIM} --script ${SCRIPT} ${args}
  OUTPUT_VARIABLE actual ERROR_VARIABLE diagnostics RESULT_VARIABLE code)

get_filename_component(name ${SCRIPT} NAME_WE)
if(NOT DEFINED LOG_NAME)
  set(LOG_NAME ${name})
endif()
file(MAKE_DIRECTORY ${ACTUAL_DIR})
file(WRITE ${ACTUAL_DIR}/${LOG_NAME}.out "${actual}")

if(NOT code EQUAL expected_exit)
  message(FATAL_ERROR "exit code ${code}, expected ${expected_exit}\n${diagnostics}\n--- console ---\n${actual}")
endif()

string(REGEX REPLACE "\\.script$" ".out" expected_file ${SCRIPT})
if(EXISTS ${expected_file})
  file(READ ${expected_file} expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "console output differs from ${expected_file}\n"
      "actual output kept in ${ACTUAL_DIR}/${LOG_NAME}.out; compare with:\n"
      "  diff ${expected_file} ${ACTUAL_DIR}/${LOG_NAME}.out")
  endif()
endif()
