# A small campaign, twice with different numbers of jobs: it runs, its table counts
# every run with a real ending, and the same seed gives the same table.
foreach(jobs 1 3)
  execute_process(COMMAND ${CAMPAIGN} --benches 2 --angles 1 --commands A30,B30 --seed 7
                          --jobs ${jobs} --sim ${SIM} --markdown ${WORK}/campaign_${jobs}.md
                          --json ${WORK}/campaign_${jobs}.json
    RESULT_VARIABLE code ERROR_VARIABLE diagnostics)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "oryx-campaign failed (${code}):\n${diagnostics}")
  endif()
  file(READ ${WORK}/campaign_${jobs}.md markdown_${jobs})
  file(READ ${WORK}/campaign_${jobs}.json json_${jobs})
  # The command line is the only difference allowed.
  string(REGEX REPLACE "Made by `[^`]*`" "" markdown_${jobs} "${markdown_${jobs}}")
  string(REGEX REPLACE "\"command_line\": \"[^\"]*\"" "" json_${jobs} "${json_${jobs}}")
endforeach()
if(NOT markdown_1 STREQUAL markdown_3 OR NOT json_1 STREQUAL json_3)
  message(FATAL_ERROR "the same seed gave different tables with 1 and 3 jobs")
endif()
foreach(row "| A30 | 2 | 2 | 100.0 % | DONE_SETTLED 2 |" "| B30 | 2 | 2 | 100.0 % | DONE_SETTLED 2 |")
  string(FIND "${markdown_1}" "${row}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no row '${row}' in the table:\n${markdown_1}")
  endif()
endforeach()
string(FIND "${json_1}" "\"ending\": \"DONE_SETTLED\"" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the JSON lists no run:\n${json_1}")
endif()
