// tile_update over partial row ranges, including odd counts whose last row takes the scalar form,
// against a term-by-term reference compiled apart from it.

#include <gtest/gtest.h>

#include <vector>

#include "nests.hpp"
#include "reference.hpp"

namespace {

constexpr int n = 24;
using M = bench::matrices<n>;

TEST(TileUpdate, UpdatesExactlyItsRowsAndColumnsInAscendingK) {
  struct range { int j, k, i1, i2; };
  const range cases[] = {
      {1, 1, 1, n},    // whole column, pairs only
      {5, 9, 3, 9},    // odd count: three pairs, then row 9 in scalar form
      {21, 17, 5, 5},  // a single row: the scalar form alone
      {9, 21, 23, 24}, // the last pair of the column
  };
  for (const range& r : cases) {
    testing_support::fill_rounding_data(M::A, M::B, M::C, n, 7 + r.i1);
    std::vector<double> expected(M::A, M::A + n * n);
    testing_support::reference_tile(expected.data(), M::B, M::C, n, r.j, r.k, r.i1, r.i2);
    bench::tile_update<n>(r.j, r.k, r.i1, r.i2);
    EXPECT_EQ(testing_support::first_difference(expected.data(), M::A, n), "")
        << "tile (" << r.j << "," << r.k << ") rows " << r.i1 << ".." << r.i2;
  }
}

}  // namespace
