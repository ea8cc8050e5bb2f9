# The bounded fuzz run: a fixed number of inputs from the committed seeds, with a fresh
# folder for what it finds, so every run starts from the same corpus.
file(REMOVE_RECURSE ${FOUND})
file(MAKE_DIRECTORY ${FOUND})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                        ${FUZZER} -runs=${RUNS} -seed=1 -max_len=192 -timeout=120
                        -artifact_prefix=${FOUND}/ ${FOUND} ${SEEDS}
                RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the console fuzzer ended with ${code}: a finding is in ${FOUND}")
endif()
