#pragma once
// The frame of every benchmark program: set-up, opening statement, the two clock readings with the
// timed product and nothing else between them, seconds and rate, result row, rate line, stop.
//
// A program supplies a struct with its name literal and its timed product, then BENCHMARK_MAIN:
//
//   struct dravenkolt1_kji {
//     static constexpr std::string_view name = " dravenkolt1_kji |";
//     template <int N> [[gnu::always_inline]] static void product() { bench::product_kji<N>(); }
//   };
//   BENCHMARK_MAIN(dravenkolt1_kji)

#include <string_view>

#include "etime.hpp"
#include "nests.hpp"
#include "record_format.hpp"
#include "run_control.hpp"
#include "write_record.hpp"

namespace bench {

enum class build { unoptimised, scalar, vector, blocked };
inline constexpr build configuration = build::SUITE_BUILD;  // chosen by the build

inline constexpr int N = 2048;

inline float CP1[2];
inline float CP2[2];

namespace report {
using namespace suite::format;
inline constexpr suite::record_format opening{TR(1), A, I(5), slash, TR(1), A};
inline constexpr suite::record_format result_row{TR(1), A, F(10, 3), lit(" |"), I(6), TR(4), D(24, 15)};
inline constexpr suite::record_format rate_line{F(10, 3), A};
inline constexpr std::string_view header = " p_name       |  user(sec)|   mod       check";
}  // namespace report

// Twice the cube of N: one multiplication and one addition per term.
inline constexpr double operation_count = 17179869184.0;

template <class Program>
[[noreturn]] void run_benchmark() {
  if constexpr (configuration != build::unoptimised) suite::set_flush_to_zero();
  suite::declare_single_thread();
  if constexpr (configuration == build::unoptimised || configuration == build::scalar)
    setup_scalar<N>();
  else
    setup_sse2<N>();

  suite::write_record(report::opening, {"matrix_size =", N, report::header});
  const float t1 = suite::etime(CP1);
  Program::template product<N>();
  const float t2 = suite::etime(CP2);

  const float seconds = t2 - t1;
  const double rate = operation_count / static_cast<double>(seconds) * 1.0e-9;
  const double check = matrices<N>::A[N * N - 1];  // A(N,N)
  suite::write_record(report::result_row, {Program::name, seconds, 0, check});
  suite::write_record(report::rate_line, {rate, " (GFlops)"});
  suite::stop_run();
}

}  // namespace bench

// Tests define this before including a program's source, to reach the program without its main.
#ifndef BENCHMARK_MAIN
#define BENCHMARK_MAIN(program) \
  int main() { bench::run_benchmark<program>(); }
#endif
