# Warnings are errors everywhere; firmware and platform code also forbids implicit
# narrowing and float promotion, as the Cortex-M4 build does.
function(oryx_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror -Wconversion -Wsign-conversion -Wdouble-promotion
    -Wshadow -Wcast-align -Wnull-dereference)
endfunction()

function(oryx_host_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
