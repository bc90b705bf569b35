#include "harness.hpp"

// Four terms per update (j, k in steps of 4, i), scalar.
struct dravenkolt0_3_2 {
  static constexpr std::string_view name = " dravenkolt0_3_2  |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_jk4i<N>(); }
};

BENCHMARK_MAIN(dravenkolt0_3_2)
