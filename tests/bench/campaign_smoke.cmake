# A small campaign, twice with different numbers of jobs: it runs, its table counts
# every run with a real ending, an interval and the quality figures of its passed runs,
# and the same seed gives the same table.
foreach(jobs 1 3)
  execute_process(COMMAND ${CAMPAIGN} --benches 2 --angles 1 --commands A30,F075 --seed 7
                          --jobs ${jobs} --sim ${SIM} --markdown ${WORK}/campaign_${jobs}.md
                          --json ${WORK}/campaign_${jobs}.json
    RESULT_VARIABLE code ERROR_VARIABLE diagnostics)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "oryx-campaign failed (${code}):\n${diagnostics}")
  endif()
  file(READ ${WORK}/campaign_${jobs}.md markdown_${jobs})
  file(READ ${WORK}/campaign_${jobs}.json json_${jobs})
  set(raw_${jobs} "${json_${jobs}}")
endforeach()
# Byte for byte, the command they name too: jobs and output names are not the campaign's.
if(NOT markdown_1 STREQUAL markdown_3 OR NOT json_1 STREQUAL json_3)
  message(FATAL_ERROR "the same seed gave different tables with 1 and 3 jobs")
endif()
if(NOT markdown_1 MATCHES "Made by `oryx-campaign --benches 2 --angles 1 --seed 7 --commands A30,F075`:")
  message(FATAL_ERROR "the table names another command:\n${markdown_1}")
endif()

# Each command: two runs, each with an ending, a pass rate inside its interval, and every
# passed run measured (a move's settle time, a speed run's steady error). F075 is F75.
foreach(index 0 1)
  string(JSON command GET "${raw_1}" commands ${index} command)
  string(JSON runs GET "${raw_1}" commands ${index} runs)
  string(JSON passed GET "${raw_1}" commands ${index} passed)
  string(JSON low GET "${raw_1}" commands ${index} pass_rate_interval_95 0)
  string(JSON high GET "${raw_1}" commands ${index} pass_rate_interval_95 1)
  string(JSON rate GET "${raw_1}" commands ${index} pass_rate)
  string(JSON endings GET "${raw_1}" commands ${index} endings)
  string(REGEX MATCHALL ": [0-9]+" counts "${endings}")
  set(ended 0)
  foreach(count ${counts})
    string(REGEX REPLACE ": " "" count "${count}")
    math(EXPR ended "${ended} + ${count}")
  endforeach()
  if(NOT runs EQUAL 2 OR NOT ended EQUAL 2 OR low GREATER rate OR high LESS rate)
    message(FATAL_ERROR "${command}: ${runs} runs, ${ended} endings, ${rate} in ${low}..${high}")
  endif()
  if(command STREQUAL "A30")
    set(figure settle_time_s)
  else()
    set(figure steady_error_rpm)
  endif()
  if(passed GREATER 0)
    string(JSON measured GET "${raw_1}" commands ${index} passed_run_figures ${figure} count)
    if(NOT measured EQUAL passed)
      message(FATAL_ERROR "${command}: ${passed} passed runs but ${measured} with ${figure}")
    endif()
  endif()
  string(REGEX MATCH "\\| ${command} \\| [0-2]/2 \\| [0-9.]+ % \\([0-9.]+\\.\\.[0-9.]+ %\\) \\|"
         row "${markdown_1}")
  if(row STREQUAL "")
    message(FATAL_ERROR "no row of ${command} with its counts and interval:\n${markdown_1}")
  endif()
endforeach()
