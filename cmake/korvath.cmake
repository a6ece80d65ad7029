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

# Installs an engine layer for C++ hosts: the static library in the export set of the C++ layers
# (korvath2d::<layer>, carrying the options above and its dependencies) and its headers under
# include/<layer>/src, where the layer's own includes find them.
function(korvath_install_layer target)
  install(TARGETS ${target} EXPORT korvath2dLayersTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${target}/src
          FILES_MATCHING PATTERN "*.hpp")
endfunction()

# korvath_add_test_executable(name sources... LIBS libraries...): a GoogleTest executable. Normally
# each test case is its own CTest test; with KORVATH_TEST_PER_EXECUTABLE the executable runs as one
# test, which spares a process start per case (the sanitized CI pass takes 26 s that way against
# 169 s one case at a time).
function(korvath_add_test_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "LIBS")
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(KORVATH_TEST_PER_EXECUTABLE)
    add_test(NAME ${name} COMMAND ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
