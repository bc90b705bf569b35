#pragma once
// Data whose products and sums round, and the plain j-k-i product that every timed product must
// reproduce bit for bit on it: one rounded multiplication and one rounded addition per term, the
// terms of each element in ascending k from its old value.

#include <cmath>
#include <cstdint>
#include <string>

namespace testing_support {

// Values in [0.5, 2) with every mantissa bit random, so that no product or sum is exact.
class rounding_values {
 public:
  explicit rounding_values(std::uint64_t seed) : state_{seed} {}
  double next_double() {
    return std::ldexp(static_cast<double>((next() >> 11) | (std::uint64_t{1} << 52)), -52) *
           (next() & 1 ? 1.0 : 0.5);
  }
  float next_float() {
    return std::ldexp(static_cast<float>((next() >> 40) | (std::uint64_t{1} << 23)), -23) *
           (next() & 1 ? 1.0f : 0.5f);
  }

 private:
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return state_ ^ (state_ >> 29);
  }
  std::uint64_t state_;
};

// A, B and C of order n, column by column, all filled with rounding values.
void fill_rounding_data(double* a, double* b, float* c, int n, std::uint64_t seed = 2048);

// a(i,j) += sum over k of b(i,k) x c(k,j), 0-based column-major, ascending k, one rounding each.
// Compiled once, apart from the products under test, so that their build flags cannot reach it.
void reference_jki(double* a, const double* b, const float* c, int n);

// The tile step (j,k) over rows i1..i2 (1-based) done term by term: a(i,j+b) gains b(i,k+t) x
// c(k+t,j+b) for t = 0..3 in that order. Compiled apart, like reference_jki.
void reference_tile(double* a, const double* b, const float* c, int n, int j, int k, int i1, int i2);

// The first element (i, j, 1-based) where two matrices differ bit for bit, or "" where none does.
std::string first_difference(const double* expected, const double* actual, int n);

}  // namespace testing_support
