# Runs one bench scenario and compares its exit code and console bytes (cmake -P): SIM,
# SCRIPT, LOG_NAME (unique: the console log kept is ACTUAL_DIR/LOG_NAME.out), ACTUAL_DIR,
# and VARIANT:
#   plain       as written; the bytes must match the scenario's .out where there is one
#   unwatched   with --no-run-report (the bench takes no looks at the board, as on a
#               terminal), and
#   traced      with --trace: both must give the plain run's bytes exactly, since what
#               watches the board must never change what the firmware does.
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

if(NOT DEFINED VARIANT)
  set(VARIANT plain)
endif()
# From the source tree's root, so that arguments name its files as from there
# (`--bench bench/profiles/realistic.toml`).
get_filename_component(source_root ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
file(MAKE_DIRECTORY ${ACTUAL_DIR})
set(extra "")
if(VARIANT STREQUAL "unwatched")
  set(extra --no-run-report)
elseif(VARIANT STREQUAL "traced")
  set(extra --trace ${ACTUAL_DIR}/${LOG_NAME}.csv)
endif()

execute_process(COMMAND ${SIM} --script ${SCRIPT} ${args} ${extra}
  WORKING_DIRECTORY ${source_root}
  OUTPUT_VARIABLE actual ERROR_VARIABLE diagnostics RESULT_VARIABLE code)
if(VARIANT STREQUAL "plain")
  set(actual_file ${ACTUAL_DIR}/${LOG_NAME}.out)
else()
  set(actual_file ${ACTUAL_DIR}/${LOG_NAME}.${VARIANT}.out)
endif()
file(WRITE ${actual_file} "${actual}")
if(VARIANT STREQUAL "traced")
  file(REMOVE ${ACTUAL_DIR}/${LOG_NAME}.csv)
endif()

if(NOT code EQUAL expected_exit)
  message(FATAL_ERROR "${VARIANT}: exit code ${code}, expected ${expected_exit}\n${diagnostics}\n--- console ---\n${actual}")
endif()

if(VARIANT STREQUAL "plain")
  string(REGEX REPLACE "\\.script$" ".out" expected_file ${SCRIPT})
  if(EXISTS ${expected_file})
    file(READ ${expected_file} expected)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "console output differs from ${expected_file}\n"
        "actual output kept in ${actual_file}; compare with:\n"
        "  diff ${expected_file} ${actual_file}")
    endif()
  endif()
else()
  # Compared with the plain run's bytes: the scenario's .out where it has one, else what
  # the plain run of this build gave (its test runs first), else a plain run made here.
  string(REGEX REPLACE "\\.script$" ".out" expected_file ${SCRIPT})
  set(plain_file ${ACTUAL_DIR}/${LOG_NAME}.out)
  if(EXISTS ${expected_file})
    file(READ ${expected_file} plain)
  elseif(EXISTS ${plain_file} AND NOT ${SIM} IS_NEWER_THAN ${plain_file})
    file(READ ${plain_file} plain)
  else()
    execute_process(COMMAND ${SIM} --script ${SCRIPT} ${args}
      WORKING_DIRECTORY ${source_root}
      OUTPUT_VARIABLE plain ERROR_VARIABLE ignored)
    file(WRITE ${plain_file} "${plain}")
  endif()
  if(NOT actual STREQUAL plain)
    message(FATAL_ERROR "${VARIANT}: the console bytes differ from the plain run's\n"
      "  diff ${plain_file} ${actual_file}")
  endif()
endif()
