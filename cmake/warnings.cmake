# Warnings are errors everywhere; firmware and platform code also forbids implicit
# narrowing and float promotion, as the Cortex-M4 build does.
function(oryx_strict_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Werror -Wconversion -Wsign-conversion -Wdouble-promotion
    -Wshadow -Wcast-align -Wnull-dereference)
endfunction()

# GCC 12 reports -Wrestrict falsely inside std::string at -O3 (its bug 105651); host
# code only, where the standard library is used freely.
# With the sanitizers at -O1 it also reports -Wmaybe-uninitialized falsely inside
# std::function as std::regex builds it (the instrumentation hides the initialisation
# from the analysis); the firmware keeps the warning, the host code of that build not.
function(oryx_host_warnings target)
  # (-Wno-restrict is GCC's: clang, which builds the console fuzzer, does not know it.)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(ORYX_SANITIZE)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
