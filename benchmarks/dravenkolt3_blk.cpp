#include "harness.hpp"

// Blocked: k blocks of 256, i blocks of 512, 4 x 4 tiles inside.
struct dravenkolt3_blk {
  static constexpr std::string_view name = " dravenkolt3_blk |";
  template <int N>
  [[gnu::always_inline]] static void product() { bench::product_blk<N>(); }
};

BENCHMARK_MAIN(dravenkolt3_blk)
