# Each benchmark build's timed product, compiled again with that build's own configuration and run
# at small sizes against the plain j-k-i order.
get_property(benchmark_builds GLOBAL PROPERTY SUITE_BENCHMARKS)
foreach(build IN LISTS benchmark_builds)
  string(REPLACE "|" ";" fields "${build}")
  list(GET fields 0 executable)
  list(GET fields 1 source)
  list(GET fields 2 configuration)
  set(target product_test_${executable})
  add_executable(${target} product_test.cpp)
  target_link_libraries(${target} PRIVATE suite_common test_support GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/benchmarks support)
  target_compile_definitions(${target} PRIVATE PROGRAM_SOURCE="${source}" PROGRAM_EXECUTABLE="${executable}")
  suite_configure(${target} ${configuration})
  gtest_discover_tests(${target} TEST_PREFIX "${executable}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 900)
endforeach()

# Kernels shared by several builds, in the vector configuration that uses them.
foreach(test tile_update_test setup_test)
  add_executable(${test} ${test}.cpp)
  target_link_libraries(${test} PRIVATE test_support GTest::gtest_main)
  target_include_directories(${test} PRIVATE ${CMAKE_SOURCE_DIR}/benchmarks support)
  suite_configure(${test} vector)
  gtest_discover_tests(${test} DISCOVERY_TIMEOUT 60)
endforeach()

suite_test(rounding_data_test rounding_data_test.cpp)
# The store tracer on its own: one that lost or miscounted stores would let a wrong nest pass the
# products' store-order tests.
suite_test(store_trace_test store_trace_test.cpp)
suite_test(benchmark_report_test benchmark_report_test.cpp)
