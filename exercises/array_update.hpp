#pragma once
// What the two exercise programs share: the table, the two arrays, their set-up, the texts, the
// formats and the statements of the report in order. A program supplies only its two gathers,
// X(i) = X(IDATA1(i)) for i = 1..10 on a ten-element array, and hands them to run_exercise.

#include <emmintrin.h>

#include <cstdint>
#include <string_view>

#include "record_format.hpp"
#include "run_control.hpp"
#include "write_heading.hpp"
#include "write_record.hpp"

namespace exercise {

// Entry i is both the starting value of position i and the 1-based position it takes in the gather.
alignas(16) inline constexpr std::int32_t IDATA1[10] = {3, 9, 8, 6, 2, 5, 2, 5, 8, 8};

// Static and 16-byte aligned: the set-up and the vector groups move them in aligned 16-byte units.
alignas(16) inline std::int32_t IDATA2[10];
alignas(16) inline double RDATA3[10];

namespace report {
using namespace suite::format;
inline constexpr std::string_view heading_1 = "---Initial  integer data  (idata2)---";
inline constexpr std::string_view heading_2 = "---Initial  real*8 rdata (rdata3)---";
inline constexpr std::string_view heading_3 = "---";
// Both programs print these two, although only one of them works in vector groups.
inline constexpr std::string_view heading_4 = "---vec test integer data (idata2)---";
inline constexpr std::string_view heading_5 = "---vec test real(8) data (rdata3)---";
inline constexpr suite::record_format integer_row{repeat(10, I(5))};
inline constexpr suite::record_format real_row{repeat(10, F(5, 1))};
}  // namespace report

// Positions 1-8 in 16-byte units; 9 and 10 lie past the last whole unit of IDATA1.
inline void set_up() {
  const auto* table = reinterpret_cast<const __m128i*>(IDATA1);
  auto* ints = reinterpret_cast<__m128i*>(IDATA2);
  for (int unit = 0; unit < 2; ++unit) {
    const __m128i four = _mm_load_si128(table + unit);
    _mm_store_si128(ints + unit, four);
    // The conversion takes the low two lanes, so the high pair is shifted down for the second.
    _mm_store_pd(RDATA3 + 4 * unit, _mm_cvtepi32_pd(four));
    _mm_store_pd(RDATA3 + 4 * unit + 2, _mm_cvtepi32_pd(_mm_srli_si128(four, 8)));
  }
  IDATA2[8] = IDATA1[8];
  IDATA2[9] = IDATA1[9];
  RDATA3[8] = IDATA1[8];
  RDATA3[9] = IDATA1[9];
}

// The main routine of both programs. The real gather starts from the set-up values of RDATA3.
[[noreturn]] inline void run_exercise(void (*gather_ints)(std::int32_t*), void (*gather_reals)(double*)) {
  suite::set_flush_to_zero();
  suite::declare_single_thread();
  set_up();
  write_heading(report::heading_1);
  suite::write_record(report::integer_row, {IDATA2});
  write_heading(report::heading_2);
  suite::write_record(report::real_row, {RDATA3});
  write_heading(report::heading_3);
  write_heading(report::heading_4);
  gather_ints(IDATA2);
  suite::write_record(report::integer_row, {IDATA2});
  write_heading(report::heading_5);
  gather_reals(RDATA3);
  suite::write_record(report::real_row, {RDATA3});
  suite::stop_run();
}

}  // namespace exercise
