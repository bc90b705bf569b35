// The timed product of one benchmark build, compiled with that build's own configuration and run
// at small sizes: on data whose sums round it must leave A bit for bit as the plain j-k-i order
// does, and it must store to A in the order of the nest that the program names.

#include <gtest/gtest.h>

#include <vector>

#include "reference.hpp"
#include "store_order.hpp"

#define BENCHMARK_MAIN(program) using program_under_test = program;
#include PROGRAM_SOURCE

namespace {

template <int N>
void expect_plain_jki_result() {
  using M = bench::matrices<N>;
  testing_support::fill_rounding_data(M::A, M::B, M::C, N, 1000 + N);
  std::vector<double> expected(M::A, M::A + N * N);
  testing_support::reference_jki(expected.data(), M::B, M::C, N);
  program_under_test::template product<N>();
  EXPECT_EQ(testing_support::first_difference(expected.data(), M::A, N), "") << "at N = " << N;
}

// 264 covers two whole blocks of 128 and a clipped one; 520 clips the k blocks of 256 and the i
// blocks of 512.
TEST(TimedProduct, LeavesThePlainJkiResultBitForBit) {
  expect_plain_jki_result<8>();
  expect_plain_jki_result<16>();
  expect_plain_jki_result<72>();
  expect_plain_jki_result<264>();
  expect_plain_jki_result<520>();
}

TEST(TimedProduct, StoresToAInTheOrderOfItsNest) {
  constexpr const testing_support::store_order_case& c = testing_support::store_order_case_for(PROGRAM_EXECUTABLE);
  using M = bench::matrices<c.n>;
  testing_support::fill_rounding_data(M::A, M::B, M::C, c.n);
  EXPECT_EQ(testing_support::check_store_order(c, M::A, [] { program_under_test::template product<c.n>(); }), "")
      << "at N = " << c.n;
}

}  // namespace
