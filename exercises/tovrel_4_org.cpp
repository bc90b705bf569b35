// The gather one element at a time in ascending order: every fetch sees every store before it.

#include <cstdint>

#include "array_update.hpp"

using exercise::IDATA1;

[[gnu::noinline]] void gather(std::int32_t* x) {
  for (int i = 0; i < 10; ++i) x[i] = x[IDATA1[i] - 1];
}

[[gnu::noinline]] void gather(double* x) {
  for (int i = 0; i < 10; ++i) x[i] = x[IDATA1[i] - 1];
}

int main() { exercise::run_exercise(gather, gather); }
