// The vectorised set-up leaves exactly what the one-element-per-step set-up leaves.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nests.hpp"

namespace {

constexpr int n = 48;
using M = bench::matrices<n>;

TEST(Setup, VectorisedSetUpMatchesTheScalarOne) {
  std::memset(M::A, 0x7f, sizeof M::A);  // set-up must overwrite every element, A included
  bench::setup_scalar<n>();
  const std::vector<double> a(M::A, M::A + n * n), b(M::B, M::B + n * n);
  const std::vector<float> c(M::C, M::C + n * n);
  EXPECT_EQ(M::B[0], n);                // B(1,1)
  EXPECT_EQ(M::C[n * n - 1], 1.0f);     // C(n,n)
  EXPECT_EQ(M::B[(n - 1) * n + 2], 1);  // B(3,n): row n and column n hold 1
  EXPECT_EQ(M::C[2 * n + 9], n + 1 - 10);  // C(10,3)

  std::memset(M::A, 0x7f, sizeof M::A);
  std::memset(M::B, 0x7f, sizeof M::B);
  std::memset(M::C, 0x7f, sizeof M::C);
  bench::setup_sse2<n>();
  EXPECT_EQ(std::memcmp(a.data(), M::A, sizeof M::A), 0);
  EXPECT_EQ(std::memcmp(b.data(), M::B, sizeof M::B), 0);
  EXPECT_EQ(std::memcmp(c.data(), M::C, sizeof M::C), 0);
}

}  // namespace
