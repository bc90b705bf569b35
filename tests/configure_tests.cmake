# A compiler other than g++ is refused when the suite is configured, with one line that names it,
# before a single file is compiled. Registered where such a compiler is at hand.
find_program(SUITE_OTHER_COMPILER NAMES clang++)
if(SUITE_OTHER_COMPILER)
  add_test(NAME configure.RefusesACompilerOtherThanGcc
           COMMAND ${CMAKE_COMMAND} --fresh -S ${CMAKE_SOURCE_DIR} -B ${CMAKE_CURRENT_BINARY_DIR}/other-compiler
                   -G ${CMAKE_GENERATOR} -DCMAKE_CXX_COMPILER=${SUITE_OTHER_COMPILER})
  set_tests_properties(configure.RefusesACompilerOtherThanGcc PROPERTIES
    PASS_REGULAR_EXPRESSION "\n   The suite needs g\\+\\+ \\(GCC\\) and found Clang [0-9.]+ at [^\n]*: use the presets, which choose g\\+\\+, or configure a fresh build directory with -DCMAKE_CXX_COMPILER=g\\+\\+\n"
    FAIL_REGULAR_EXPRESSION "Build files have been written")
endif()
