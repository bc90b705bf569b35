#include "harness.hpp"

// Loop order i-j-k: the inner loop runs down a column of C and along a row of B.
struct dravenkolt1_ijk {
  static constexpr std::string_view name = " dravenkolt1_ijk |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_ijk<N>(); }
};

BENCHMARK_MAIN(dravenkolt1_ijk)
