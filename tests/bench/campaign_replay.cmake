# A failing run of a small campaign, replayed: --replay writes its bench file and script,
# and both the replay and oryx-sim on those files end it as the campaign did.
set(options --benches 2 --angles 2 --commands A1,A30 --seed 7 --sim ${SIM})
execute_process(COMMAND ${CAMPAIGN} ${options} --json ${WORK}/replay_campaign.json
                        --markdown ${WORK}/replay_campaign.md
  RESULT_VARIABLE code ERROR_VARIABLE diagnostics)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "oryx-campaign failed (${code}):\n${diagnostics}")
endif()
file(READ ${WORK}/replay_campaign.json json)
string(JSON count LENGTH "${json}" runs)
math(EXPR last "${count} - 1")
set(failing "")
foreach(index RANGE ${last})
  string(JSON passed GET "${json}" runs ${index} passed)
  if(NOT passed)
    set(failing ${index})
    break()
  endif()
endforeach()
if(failing STREQUAL "")
  message(FATAL_ERROR "the campaign has no failing run to replay")
endif()
string(JSON run GET "${json}" runs ${failing} run)
string(JSON ending GET "${json}" runs ${failing} ending)
string(JSON seed GET "${json}" runs ${failing} sim_seed)

set(dir ${WORK}/replay)
file(REMOVE_RECURSE ${dir})
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${CAMPAIGN} ${options} --replay ${run} --replay-dir ${dir}
  RESULT_VARIABLE code OUTPUT_VARIABLE said ERROR_VARIABLE diagnostics)
if(NOT code EQUAL 0 OR NOT said MATCHES "^run ${run}: .*: ${ending} \\(FAIL\\)\n")
  message(FATAL_ERROR "replay of run ${run} (${ending}) said (${code}):\n${said}${diagnostics}")
endif()
execute_process(COMMAND ${SIM} --script ${dir}/run-${run}.script --bench ${dir}/run-${run}.toml
                        --seed ${seed}
  OUTPUT_VARIABLE console ERROR_VARIABLE diagnostics)
if(NOT console MATCHES "LOOP ALL OFF: direction=[A-Z]+ reason=${ending} result=")
  message(FATAL_ERROR "oryx-sim on run ${run}'s files did not end ${ending}:\n${console}")
endif()
