#include "harness.hpp"

// Loop order k-j-i: the inner loop runs down a column of A and of B.
struct dravenkolt1_kji {
  static constexpr std::string_view name = " dravenkolt1_kji |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_kji<N>(); }
};

BENCHMARK_MAIN(dravenkolt1_kji)
