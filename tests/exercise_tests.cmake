# The two exercise programs, run whole and compared with their reports written out by hand.
suite_test(exercise_test exercise_test.cpp)
target_compile_definitions(exercise_test PRIVATE EXERCISE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
