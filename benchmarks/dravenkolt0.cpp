#include "harness.hpp"

// The baseline: the j-k-i product. One source, four builds; each build configuration has its own
// form of the nest.
struct dravenkolt0 {
  static constexpr std::string_view name = " dravenkolt0  |";
  template <int N>
  [[gnu::always_inline]] static void product() {
    using bench::build;
    if constexpr (bench::configuration == build::unoptimised)
      bench::product_jki<N>();
    else if constexpr (bench::configuration == build::scalar)
      bench::product_jki_hoisted<N>();
    else if constexpr (bench::configuration == build::vector)
      bench::product_jki_sse2<N>();
    else
      bench::product_jki_blocked<N>();
  }
};

BENCHMARK_MAIN(dravenkolt0)
