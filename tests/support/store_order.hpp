#pragma once
// The order in which each benchmark build's product stores to A, against a plain model of the nest
// that the program names. The final A is the same whatever the nesting, so only the order of the
// stores tells a k-j-i product from a j-k-i one, or a k block of 128 from one of 256.
//
// A store unit is 8 bytes in a scalar build and 16 (a row pair) in a two-lane one. A row step of a
// tile stores its four columns in column order, and is compared unit after unit; in the other
// shapes the compiler may order the stores of one row step as it likes, so such a step is compared
// as the set of units it stores. Either way, step after step.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace testing_support {

// The nests of the suite, each as its Part lays out its row steps.
enum class nest {
  jki,              // j, k, i: one row a step
  jki_eight_rows,   // j, k, i: eight rows a step, four row pairs
  kji,              // k, j, i
  ijk,              // i, j, k: A(i,j) stored at every k
  jk4i,             // j, k in steps of 4, i
  jk4i_eight_rows,  // the same, eight rows a step
  j4k4i,            // j and k in steps of 4, a row pair of four columns a step
  jki_blocked,      // blocks of 128 in j, k, i, then 4 x 4 tiles by row pairs
  blk,              // k blocks of 256, i blocks of 512, columns by 4, k steps, row pairs
};

struct store_order_case {
  std::string_view executable;
  nest shape;
  int n;
  // 0: the whole product. Otherwise the row steps compared, with every page of A watched for the
  // first full_steps and then only the pages that hold the first and the last watched_columns.
  long prefix_steps = 0;
  long full_steps = 0;
  int watched_columns = 0;
};

// clang-format off
inline constexpr store_order_case store_order_cases[] = {
    {"dravenkolt0-unoptimised", nest::jki,             32},
    {"dravenkolt0-scalar",      nest::jki,             32},
    {"dravenkolt1_jki",         nest::jki,             32},
    {"dravenkolt1_kji",         nest::kji,             32},
    {"dravenkolt1_ijk",         nest::ijk,             32},
    {"dravenkolt0_3_2",         nest::jk4i,            32},
    {"dravenkolt0-vector",      nest::jki_eight_rows,  32},
    {"dravenkolt2_jk4i_org",    nest::jk4i_eight_rows, 32},
    {"dravenkolt2_j4k4i",       nest::j4k4i,           32},
    // Blocks of 128 and a clipped block of 8 in every index; the whole product, 314,432 stores.
    {"dravenkolt0-blocked",     nest::jki_blocked,    136},
    // Past the first i block (rows 1..512) and the first k block (1..256) into the second k block:
    // every store of the first two column groups, then those on the pages of columns 1..8 and
    // 513..520, which see every block edge.
    {"dravenkolt3_blk",         nest::blk,            520, 130 * 64 * (256 + 4) + 2 * 256, 2 * 64 * 256, 8},
};
// clang-format on

constexpr const store_order_case& store_order_case_for(std::string_view executable) {
  for (const auto& c : store_order_cases)
    if (c.executable == executable) return c;
  throw "no store-order case for this executable";
}

// Traces the stores that product makes to a (the first element of an n x n array starting on a
// page boundary) and compares them with the case's model: "" where they agree, else where and how
// they first differ.
std::string check_store_order(const store_order_case& c, double* a, const std::function<void()>& product);

}  // namespace testing_support
