# Build helpers shared by the engine layers.

# The options that keep results reproducible: one input gives the same bits on every build. PUBLIC,
# so that every target compiling the library's headers (its templates and inline functions) gets
# them too: no contraction into FMA (and never -ffast-math), and SSE2 for the four-lane types on
# x86 (elsewhere they fall back to plain lanes with the same results).
function(korvath_exact_float target)
  target_compile_options(${target} PUBLIC -ffp-contract=off)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
    target_compile_options(${target} PUBLIC -msse2)
  endif()
endfunction()
