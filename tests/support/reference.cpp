#include "reference.hpp"

#include <cstdio>
#include <cstring>

namespace testing_support {

// A, B and C of order n, column by column, all filled with rounding values.
void fill_rounding_data(double* a, double* b, float* c, int n, std::uint64_t seed) {
  rounding_values v{seed};
  for (int e = 0; e < n * n; ++e) {
    a[e] = v.next_double();
    b[e] = v.next_double();
    c[e] = v.next_float();
  }
}

// a(i,j) += sum over k of b(i,k) x c(k,j), 0-based column-major, ascending k, one rounding each.
void reference_jki(double* a, const double* b, const float* c, int n) {
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) a[j * n + i] = a[j * n + i] + b[k * n + i] * c[j * n + k];
}

void reference_tile(double* a, const double* b, const float* c, int n, int j, int k, int i1, int i2) {
  for (int col = j - 1; col < j + 3; ++col)
    for (int t = k - 1; t < k + 3; ++t)
      for (int i = i1 - 1; i < i2; ++i) a[col * n + i] = a[col * n + i] + b[t * n + i] * c[col * n + t];
}

// The first element (i, j, 1-based) where two matrices differ bit for bit, or "" where none does.
std::string first_difference(const double* expected, const double* actual, int n) {
  for (int e = 0; e < n * n; ++e)
    if (std::memcmp(&expected[e], &actual[e], sizeof(double)) != 0) {
      char text[160];
      std::snprintf(text, sizeof text, "A(%d,%d): expected %a, got %a", e % n + 1, e / n + 1, expected[e],
                    actual[e]);
      return text;
    }
  return "";
}

}  // namespace testing_support
