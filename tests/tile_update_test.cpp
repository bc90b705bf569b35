// tile_update over partial row ranges, including odd counts whose last row takes the scalar form.

#include <gtest/gtest.h>

#include <vector>

#include "nests.hpp"
#include "reference.hpp"

namespace {

constexpr int n = 24;
using M = bench::matrices<n>;

// The tile step (j,k) over rows i1..i2 done term by term: A(i,j+b) gains B(i,k+a) x C(k+a,j+b)
// for a = 0..3 in that order.
void reference_tile(std::vector<double>& a, int j, int k, int i1, int i2) {
  for (int b = 0; b < 4; ++b)
    for (int t = 0; t < 4; ++t)
      for (int i = i1; i <= i2; ++i) {
        double& s = a[(j + b - 1) * n + i - 1];
        s = s + M::B[(k + t - 1) * n + i - 1] * M::C[(j + b - 1) * n + k + t - 1];
      }
}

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
    reference_tile(expected, r.j, r.k, r.i1, r.i2);
    bench::tile_update<n>(r.j, r.k, r.i1, r.i2);
    EXPECT_EQ(testing_support::first_difference(expected.data(), M::A, n), "")
        << "tile (" << r.j << "," << r.k << ") rows " << r.i1 << ".." << r.i2;
  }
}

}  // namespace
