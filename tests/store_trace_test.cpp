// The store tracer that the store-order tests stand on, on stores made to order: each one is
// recorded in order, and a store that it cannot trace as one ends the trace loudly, with the region
// writable again, rather than leaving a page open or losing the stores after it.

#include <emmintrin.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "store_trace.hpp"

namespace {

using testing_support::store_trace;
using testing_support::trace_page_bytes;

constexpr std::size_t page = trace_page_bytes;
alignas(4096) char region[3 * page];

// Each store is made where it stands: the fence keeps the compiler from moving one past another.
void store_double(std::size_t offset) {
  const double value = 1.5;
  std::memcpy(region + offset, &value, sizeof value);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void store_two_doubles(std::size_t offset, bool aligned) {
  double* const at = reinterpret_cast<double*>(region + offset);
  aligned ? _mm_store_pd(at, _mm_set1_pd(2.5)) : _mm_storeu_pd(at, _mm_set1_pd(2.5));
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

TEST(StoreTrace, RecordsTheStoresToWatchedPagesInOrder) {
  struct trace_case {
    const char* what;
    std::size_t narrow_at;  // stores before only page 2 is watched; SIZE_MAX: never
    std::size_t limit;
    std::vector<std::size_t> offsets;
    bool body_ran_to_its_end;
  };
  const trace_case cases[] = {
      {"every page throughout", SIZE_MAX, 8, {24, page + 8, 2 * page + 16, 0, 8}, true},
      {"page 2 only after two stores", 2, 8, {24, page + 8, 2 * page + 16}, true},
      {"a limit of two stores", SIZE_MAX, 2, {24, page + 8}, false},
  };
  for (const trace_case& c : cases) {
    store_trace trace{region, sizeof region};
    if (c.narrow_at != SIZE_MAX) trace.narrow_after(c.narrow_at, {false, false, true});
    bool ended = false;
    const std::vector<std::size_t> offsets = trace.record(
        [&] {
          store_double(24);
          store_double(page + 8);
          store_two_doubles(2 * page + 16, true);
          store_double(0);
          store_double(8);
          ended = true;
        },
        c.limit);
    EXPECT_EQ(offsets, c.offsets) << c.what;
    EXPECT_EQ(ended, c.body_ran_to_its_end) << c.what;
  }
}

// A 16-byte store across the boundary of pages 0 and 1 faults on each page in turn. With a limit of
// one, the second fault is also where an offset would go beyond the trace's buffer.
TEST(StoreTrace, AStoreAcrossTwoWatchedPagesEndsTheTraceWithEveryPageWritable) {
  for (const std::size_t limit : {std::size_t{1}, std::size_t{8}}) {
    store_trace trace{region, sizeof region};
    std::string error;
    try {
      trace.record(
          [&] {
            if (limit > 1) store_double(16);
            store_two_doubles(page - 8, false);
            store_double(2 * page);
          },
          limit);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_NE(error.find("spans two watched pages"), std::string::npos) << "limit " << limit << ": " << error;

    // The next trace starts afresh: no page is left open, and no store of the broken trace counts.
    const std::vector<std::size_t> again = trace.record([] { store_double(page - 8); }, 2);
    EXPECT_EQ(again, std::vector<std::size_t>{page - 8}) << "limit " << limit;
  }
}

}  // namespace
