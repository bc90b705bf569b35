#include "harness.hpp"

// Four terms per update (j, k in steps of 4, i), in two-lane vectors.
struct dravenkolt2_jk4i_org {
  static constexpr std::string_view name = " dravenkolt2_jk4i_org  |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_jk4i_sse2<N>(); }
};

BENCHMARK_MAIN(dravenkolt2_jk4i_org)
