# The shared layer in common/: the output statements and their editing, the processor-time clock,
# and the start and end of a run.
suite_test(output_test output_test.cpp)
suite_test(etime_test etime_test.cpp)
suite_test(run_control_test run_control_test.cpp)
