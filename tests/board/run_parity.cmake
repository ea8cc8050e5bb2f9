# The parity test (cmake -P): runs the harness on the host (HOST) and on the Cortex-M4
# under QEMU (QEMU, PROGRAM) and requires byte-identical outputs.
set(host_output ${WORK_DIR}/parity_host.txt)
set(arm_output ${WORK_DIR}/parity_cm4.txt)

execute_process(COMMAND ${HOST} OUTPUT_FILE ${host_output} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host harness ended with status ${status}")
endif()

set(OUTPUT ${arm_output})
set(KEEP_QUIET 1)
include(${CMAKE_CURRENT_LIST_DIR}/run_qemu.cmake)

file(STRINGS ${host_output} host_groups REGEX " digest=")
list(LENGTH host_groups groups)
message("${groups} groups compared; host output ${host_output}, Cortex-M4 output ${arm_output}")

execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${host_output} ${arm_output}
                RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff -u --label host --label cortex-m4 ${host_output} ${arm_output})
  message(FATAL_ERROR "the Cortex-M4 results differ from the host's (diff above)")
endif()
file(STRINGS ${arm_output} arm_groups REGEX " digest=|^reset state")
list(JOIN arm_groups "\n" summary)
message("${summary}")
