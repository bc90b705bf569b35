#include "harness.hpp"

// j and k in steps of 4: a 4 x 4 tile of C per step, over all rows.
struct dravenkolt2_j4k4i {
  static constexpr std::string_view name = " dravenkolt2_j4k4i |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_j4k4i<N>(); }
};

BENCHMARK_MAIN(dravenkolt2_j4k4i)
