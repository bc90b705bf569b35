// The data of the product tests is only worth something if a wrong order of operations shows on it:
// summing a k step's four products before adding them, or fusing a multiply with its add, must
// leave a different A than the plain j-k-i order.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "reference.hpp"

namespace {

constexpr int n = 72;

struct data {
  std::vector<double> a = std::vector<double>(n * n), b = std::vector<double>(n * n);
  std::vector<float> c = std::vector<float>(n * n);
  data() { testing_support::fill_rounding_data(a.data(), b.data(), c.data(), n, 1000 + n); }
  double B(int i, int k) const { return b[k * n + i]; }
  double C(int k, int j) const { return c[j * n + k]; }
};

TEST(RoundingData, ShowsAReorderedSumAndAFusedMultiplyAdd) {
  const data d;
  std::vector<double> plain = d.a, summed_first = d.a, fused = d.a;
  testing_support::reference_jki(plain.data(), d.b.data(), d.c.data(), n);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; k += 4)
      for (int i = 0; i < n; ++i) {
        double& s = summed_first[j * n + i];
        s = s + (((d.B(i, k) * d.C(k, j) + d.B(i, k + 1) * d.C(k + 1, j)) + d.B(i, k + 2) * d.C(k + 2, j)) +
                 d.B(i, k + 3) * d.C(k + 3, j));
      }
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) fused[j * n + i] = std::fma(d.B(i, k), d.C(k, j), fused[j * n + i]);

  EXPECT_NE(testing_support::first_difference(plain.data(), summed_first.data(), n), "");
  EXPECT_NE(testing_support::first_difference(plain.data(), fused.data(), n), "");
}

}  // namespace
