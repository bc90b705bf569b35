#include "store_order.hpp"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "store_trace.hpp"

namespace testing_support {
namespace {

// A row step: the first element (counted from 0, column by column) of each unit that it stores.
// The receiver answers false once it has seen enough.
using row_step = std::function<bool(std::initializer_list<int>)>;

#define A(i, j) (((j) - 1) * n + ((i) - 1))

// j outer, k in steps of k_step, i inner: one row a step, or eight as four row pairs.
void model_jki(int n, int k_step, bool eight_rows, const row_step& step) {
  for (int j = 1; j <= n; ++j)
    for (int k = 1; k <= n - k_step + 1; k += k_step)
      for (int i = 1; i <= n; i += eight_rows ? 8 : 1)
        if (!(eight_rows ? step({A(i, j), A(i + 2, j), A(i + 4, j), A(i + 6, j)}) : step({A(i, j)}))) return;
}

void model_kji(int n, const row_step& step) {
  for (int k = 1; k <= n; ++k)
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        if (!step({A(i, j)})) return;
}

void model_ijk(int n, const row_step& step) {
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k)
        if (!step({A(i, j)})) return;
}

// The tile step (j,k) over rows i1..i2, an even count: columns j..j+3 of a row pair per step, in
// that order.
bool model_tile(int n, int j, int i1, int i2, const row_step& step) {
  for (int i = i1; i < i2; i += 2)
    if (!step({A(i, j), A(i, j + 1), A(i, j + 2), A(i, j + 3)})) return false;
  return true;
}

void model_j4k4i(int n, const row_step& step) {
  for (int j = 1; j <= n - 3; j += 4)
    for (int k = 1; k <= n - 3; k += 4)
      if (!model_tile(n, j, 1, n, step)) return;
}

void model_jki_blocked(int n, const row_step& step) {
  for (int jb = 1; jb <= n; jb += 128)
    for (int kb = 1; kb <= n; kb += 128)
      for (int ib = 1; ib <= n; ib += 128)
        for (int j = jb; j <= std::min(jb + 127, n) - 3; j += 4)
          for (int k = kb; k <= std::min(kb + 127, n) - 3; k += 4)
            if (!model_tile(n, j, ib, std::min(ib + 127, n), step)) return;
}

void model_blk(int n, const row_step& step) {
  for (int kk = 1; kk <= n; kk += 256)
    for (int ii = 1; ii <= n; ii += 512)
      for (int j = 1; j <= n - 3; j += 4)
        for (int k = kk; k <= std::min(kk + 255, n) - 3; k += 4)
          if (!model_tile(n, j, ii, std::min(ii + 511, n), step)) return;
}

#undef A

void run_model(nest shape, int n, const row_step& step) {
  switch (shape) {
    case nest::jki: return model_jki(n, 1, false, step);
    case nest::jki_eight_rows: return model_jki(n, 1, true, step);
    case nest::kji: return model_kji(n, step);
    case nest::ijk: return model_ijk(n, step);
    case nest::jk4i: return model_jki(n, 4, false, step);
    case nest::jk4i_eight_rows: return model_jki(n, 4, true, step);
    case nest::j4k4i: return model_j4k4i(n, step);
    case nest::jki_blocked: return model_jki_blocked(n, step);
    case nest::blk: return model_blk(n, step);
  }
}

bool tile_steps(nest shape) {
  return shape == nest::j4k4i || shape == nest::jki_blocked || shape == nest::blk;
}

bool two_lane(nest shape) {
  return shape == nest::jki_eight_rows || shape == nest::jk4i_eight_rows || tile_steps(shape);
}

// The model's row steps as the trace will see them: the units on watched pages, steps that store
// none of them left out.
struct expected_stores {
  std::vector<std::size_t> offsets;  // bytes from A's start, step after step
  std::vector<std::size_t> step_end;  // one past each step's last offset
  std::vector<long> model_step;       // the step's number in the model's own count, from 1
  std::size_t narrow_at = 0;          // stores before the trace narrows to watched pages
};

expected_stores project_model(const store_order_case& c, const std::vector<bool>& watched) {
  expected_stores e;
  long steps = 0;
  run_model(c.shape, c.n, [&](std::initializer_list<int> units) {
    const bool all_pages = c.full_steps == 0 || steps < c.full_steps;
    ++steps;
    const std::size_t before = e.offsets.size();
    for (const int element : units) {
      const std::size_t offset = static_cast<std::size_t>(element) * sizeof(double);
      if (all_pages || watched[offset / trace_page_bytes]) e.offsets.push_back(offset);
    }
    if (e.offsets.size() > before) {
      e.step_end.push_back(e.offsets.size());
      e.model_step.push_back(steps);
    }
    if (steps == c.full_steps) e.narrow_at = e.offsets.size();
    return c.prefix_steps == 0 || steps < c.prefix_steps;
  });
  return e;
}

// "A(3..4,5)" for a two-lane unit, "A(3,5)" for a scalar one; offsets off the unit boundary as
// they are.
std::string unit_name(std::size_t offset, int n, std::size_t unit_bytes) {
  const std::size_t element = offset / sizeof(double);
  const std::string row = std::to_string(element % static_cast<std::size_t>(n) + 1);
  const std::string column = std::to_string(element / static_cast<std::size_t>(n) + 1);
  if (offset % unit_bytes != 0) return "byte " + std::to_string(offset) + " of A";
  if (unit_bytes == 8) return "A(" + row + "," + column + ")";
  return "A(" + row + ".." + std::to_string(element % static_cast<std::size_t>(n) + 2) + "," + column + ")";
}

std::string unit_names(const std::vector<std::size_t>& offsets, int n, std::size_t unit_bytes) {
  std::string names;
  for (const std::size_t o : offsets) names += (names.empty() ? "" : " ") + unit_name(o, n, unit_bytes);
  return names.empty() ? "nothing" : names;
}

}  // namespace

std::string check_store_order(const store_order_case& c, double* a, const std::function<void()>& product) {
  const std::size_t bytes = static_cast<std::size_t>(c.n) * static_cast<std::size_t>(c.n) * sizeof(double);
  const std::size_t pages = (bytes + trace_page_bytes - 1) / trace_page_bytes;
  const std::size_t column_bytes = static_cast<std::size_t>(c.n) * sizeof(double);
  std::vector<bool> watched(pages, false);
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t first_column = p * trace_page_bytes / column_bytes + 1;
    const std::size_t last_column = ((p + 1) * trace_page_bytes - 1) / column_bytes + 1;
    watched[p] = first_column <= static_cast<std::size_t>(c.watched_columns) ||
                 last_column + c.watched_columns > static_cast<std::size_t>(c.n);
  }
  const expected_stores expected = project_model(c, watched);

  store_trace trace{a, bytes};
  if (c.full_steps != 0) trace.narrow_after(expected.narrow_at, watched);
  // One store more than a whole product should make, to see any that it makes beyond its nest.
  const std::size_t limit = expected.offsets.size() + (c.prefix_steps == 0 ? 1 : 0);
  const std::vector<std::size_t> stored = trace.record(product, limit);

  const std::size_t unit_bytes = two_lane(c.shape) ? 16 : 8;
  // A tile's row step stores its four columns in column order; other steps fix no order.
  const bool in_order = tile_steps(c.shape);
  std::size_t begin = 0;
  for (std::size_t s = 0; s < expected.step_end.size(); ++s) {
    const std::size_t end = expected.step_end[s];
    std::vector<std::size_t> want(expected.offsets.begin() + static_cast<std::ptrdiff_t>(begin),
                                  expected.offsets.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::size_t> got(stored.begin() + static_cast<std::ptrdiff_t>(std::min(begin, stored.size())),
                                 stored.begin() + static_cast<std::ptrdiff_t>(std::min(end, stored.size())));
    if (!in_order) {
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
    }
    if (want != got)
      return "row step " + std::to_string(expected.model_step[s]) + " of the nest (stores " +
             std::to_string(begin + 1) + ".." + std::to_string(end) + " traced): expected " +
             unit_names(want, c.n, unit_bytes) + ", the product stored " + unit_names(got, c.n, unit_bytes);
    begin = end;
  }
  if (stored.size() > expected.offsets.size())
    return "the product stored " + unit_name(stored.back(), c.n, unit_bytes) + " after the nest's last row step";
  return "";
}

}  // namespace testing_support
