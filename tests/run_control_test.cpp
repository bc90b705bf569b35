// The start and the end of a run: the floating-point mode and the stop.

#include <gtest/gtest.h>

#include <unistd.h>
#include <xmmintrin.h>

#include "process.hpp"
#include "record_format.hpp"
#include "run_control.hpp"
#include "write_record.hpp"

namespace {

using testing_support::output_to;
using testing_support::run_in_child;

// The expected value is start with 0x8040 or-ed in: 0x1F80 becomes 0x9FC0, 0x9FC0 stays as it is,
// and 0x7FA1 becomes 0xFFE1.
TEST(FlushToZero, SetsBits15And6AndKeepsEveryOtherBit) {
  const unsigned saved = _mm_getcsr();
  // The start-up value; both bits already set; round toward zero with two exception flags raised.
  for (const unsigned start : {0x1F80u, 0x9FC0u, 0x7FA1u}) {
    _mm_setcsr(start);
    suite::set_flush_to_zero();
    const unsigned after = _mm_getcsr();
    // Restored before the expectation, so that the comparison and its message run in the mode the
    // test began with.
    _mm_setcsr(saved);
    EXPECT_EQ(after, start | 0x8040u) << std::hex << "from 0x" << start << " to 0x" << after;
  }
}

TEST(FlushToZero, PrintsNothingAndReturns) {
  const auto r = run_in_child([] {
    suite::set_flush_to_zero();
    // Written straight to the descriptor because run_in_child ends the child with _exit, which
    // leaves stdio buffers unflushed. Finding the word in the output shows that the call came
    // back.
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, "returned", 8);
  });
  EXPECT_TRUE(r.exited(0)) << r.status;
  EXPECT_EQ(r.out, "returned");
  EXPECT_EQ(r.err, "");
}

TEST(StopRun, EndsWithStatusZeroAndWritesNothing) {
  using namespace suite::format;
  const auto after_statement = run_in_child([] {
    constexpr suite::record_format rate{F(10, 3), A};
    // F(10, 3) rounds to 68.719 and pads it to ten columns, hence the four leading blanks expected
    // below.
    suite::write_record(rate, {68.719476736, " (GFlops)"});
    suite::stop_run();
  });
  EXPECT_TRUE(after_statement.exited(0)) << after_statement.status;
  EXPECT_EQ(after_statement.out, "    68.719 (GFlops)\n");
  EXPECT_EQ(after_statement.err, "");

  for (const output_to out : {output_to::pipe, output_to::file, output_to::closed}) {
    const auto r = run_in_child([] { suite::stop_run(); }, out);
    EXPECT_TRUE(r.exited(0)) << "output " << static_cast<int>(out) << ", status " << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
