#include "harness.hpp"

// The j-k-i product under its own name, in the size-oriented scalar build.
struct dravenkolt1_jki {
  static constexpr std::string_view name = " dravenkolt1_jki |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_jki_hoisted<N>(); }
};

BENCHMARK_MAIN(dravenkolt1_jki)
