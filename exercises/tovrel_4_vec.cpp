// The gather in ascending groups of one 16-byte vector: a group fetches all its elements into the
// lanes before one aligned store writes it, so it sees the stores of earlier groups but none of its
// own. The group stays 16 bytes wide whatever wider vectors the processor offers.

#include <emmintrin.h>

#include <cstdint>

#include "array_update.hpp"

using exercise::IDATA1;

// Four integers per group: positions 1-4 and 5-8 as two passes of one loop, then 9 and 10 one at a
// time. The lanes are fetched into locals first, as the order of a call's arguments is not fixed.
[[gnu::noinline]] void gather(std::int32_t* x) {
  for (int g = 0; g < 8; g += 4) {
    const std::int32_t lane1 = x[IDATA1[g] - 1];
    const std::int32_t lane2 = x[IDATA1[g + 1] - 1];
    const std::int32_t lane3 = x[IDATA1[g + 2] - 1];
    const std::int32_t lane4 = x[IDATA1[g + 3] - 1];
    _mm_store_si128(reinterpret_cast<__m128i*>(x + g), _mm_setr_epi32(lane1, lane2, lane3, lane4));
  }
  for (int i = 8; i < 10; ++i) x[i] = x[IDATA1[i] - 1];
}

// Two reals per group: five whole groups, nothing left over.
[[gnu::noinline]] void gather(double* x) {
  for (int g = 0; g < 10; g += 2) {
    const double lane1 = x[IDATA1[g] - 1];
    const double lane2 = x[IDATA1[g + 1] - 1];
    _mm_store_pd(x + g, _mm_setr_pd(lane1, lane2));
  }
}

int main() { exercise::run_exercise(gather, gather); }
