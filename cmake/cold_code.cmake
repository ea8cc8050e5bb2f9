# In the sanitizer build, code off the simulated bench's hot path (the tests' own code,
# the host tools, oryx-sim's set-up and command line) compiles at -O0: with the
# sanitizers, -O1 takes two to three times as long to build it (CLI11, toml11 and
# GoogleTest templates), and it runs too little for that to pay. The firmware, the
# simulated board and the bench's motor, plant, monitors and trace keep -O1.
# The console fuzzer's build does the same for the bench's set-up code that it links (the
# bench file's toml11 code alone is a third of that build at -O2), so its inputs still
# run the firmware and the board at full speed.
function(oryx_cold_target target)
  if(ORYX_SANITIZE OR ORYX_FUZZ)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# The same for single files of a target whose other files are hot; call it from the
# folder that adds the target (source properties belong to a folder).
function(oryx_cold_sources)
  if(ORYX_SANITIZE OR ORYX_FUZZ)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -O0)
  endif()
endfunction()
