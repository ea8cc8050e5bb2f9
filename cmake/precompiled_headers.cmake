# In the sanitizer build, GoogleTest's header is parsed once into a precompiled header
# that every test program reuses (they share the flags it needs): parsing it is half of
# a test source's build time there. The first program named makes it. The other builds
# keep plain includes, so every test source still includes what it uses.
function(oryx_gtest_pch target)
  if(NOT ORYX_SANITIZE)
    return()
  endif()
  get_property(origin GLOBAL PROPERTY ORYX_GTEST_PCH_TARGET)
  if(origin)
    target_precompile_headers(${target} REUSE_FROM ${origin})
  else()
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
    set_property(GLOBAL PROPERTY ORYX_GTEST_PCH_TARGET ${target})
  endif()
endfunction()
