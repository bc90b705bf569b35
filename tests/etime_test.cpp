// The processor-time clock: both accounting paths with chosen figures through stand-in system
// calls, a refused reading, the keeping of the processor count, and the clock of this machine.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "etime.hpp"
#include "process.hpp"

namespace {

// The system as the clock sees it, with the figures and answers a test chooses.
struct fake_system {
  long processors = 1;                // answer to the configured-processors request
  long tick_answers[2] = {100, 100};  // answers to the ticks-per-second requests, in turn
  clock_t user_ticks = 0, system_ticks = 0;
  timeval user_time{}, system_time{};
  int error = 0;             // when set, the accounting call fails with it and writes nothing
  clock_t elapsed = 987654;  // what times returns, never counted

  int processor_asks = 0, tick_asks = 0, rusage_calls = 0, times_calls = 0;
};

fake_system fake;

long fake_sysconf(int name) {
  if (name == _SC_NPROCESSORS_CONF) {
    ++fake.processor_asks;
    return fake.processors;
  }
  if (name == _SC_CLK_TCK) return fake.tick_answers[fake.tick_asks++ % 2];
  ADD_FAILURE() << "sysconf asked for " << name;
  return -1;
}

int fake_getrusage(int who, rusage* usage) {
  ++fake.rusage_calls;
  EXPECT_EQ(who, RUSAGE_SELF);
  if (fake.error != 0) {
    errno = fake.error;
    return -1;
  }
  *usage = {};
  usage->ru_utime = fake.user_time;
  usage->ru_stime = fake.system_time;
  return 0;
}

clock_t fake_times(tms* buffer) {
  ++fake.times_calls;
  if (fake.error != 0) {
    errno = fake.error;
    return static_cast<clock_t>(-1);
  }
  *buffer = {};
  buffer->tms_utime = fake.user_ticks;
  buffer->tms_stime = fake.system_ticks;
  buffer->tms_cutime = buffer->tms_cstime = 777;  // the children's times, never counted
  return fake.elapsed;
}

constexpr suite::clock_calls fake_calls{&fake_sysconf, &fake_getrusage, &fake_times};

class Etime : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = {};
    fake.user_ticks = 1234;
    fake.system_ticks = 56;
    fake.user_time = {12, 345678};
    fake.system_time = {7, 500000};
  }

  float read() { return suite::etime_using(fake_calls, processor_count, tarray); }

  std::atomic<std::int32_t> processor_count{-1};
  float tarray[2] = {-7.0f, -7.0f};  // stale contents that every call replaces
};

TEST_F(Etime, ProcessTimesPathDividesTicksIn4ByteReals) {
  const struct {
    clock_t user_ticks, system_ticks;
    float user, system, result;
  } figures[] = {
      // The 4-byte reals nearest to 12.34 and 0.56; their sum is one step above the nearest to 12.9.
      {1234, 56, 12.340000152587890625f, 0.560000002384185791015625f, 12.90000057220458984375f},
      // Past 2^24 the count loses its last tick on becoming a 4-byte real, before the division.
      {16777217, 3, 167772.15625f, 0.02999999932944774627685546875f, 167772.1875f},
  };
  for (const auto& f : figures) {
    SCOPED_TRACE(f.user_ticks);
    SetUp();
    processor_count = -1;
    fake.processors = 1;
    fake.user_ticks = f.user_ticks;
    fake.system_ticks = f.system_ticks;
    const float result = read();
    EXPECT_EQ(tarray[0], f.user);
    EXPECT_EQ(tarray[1], f.system);
    EXPECT_EQ(result, f.result);
    EXPECT_EQ(fake.times_calls, 1);
    EXPECT_EQ(fake.rusage_calls, 0);
  }
}

TEST_F(Etime, ResourceUsagePathCountsUserTimeOnly) {
  const struct {
    timeval user_time;
    float user;
  } figures[] = {
      {{12, 345678}, 12.3456783294677734375f},   // 12.345678 in 8 bytes, rounded once to 4
      {{1, 1185}, 1.00118505954742431640625f},  // formed in 4 bytes it would end a step lower
  };
  for (const auto& f : figures) {
    SCOPED_TRACE(f.user);
    SetUp();
    processor_count = -1;
    fake.processors = 2;
    fake.user_time = f.user_time;
    const float result = read();
    EXPECT_EQ(tarray[0], f.user);
    EXPECT_EQ(tarray[1], 0.0f);
    EXPECT_EQ(result, f.user);
    EXPECT_EQ(fake.rusage_calls, 1);
    EXPECT_EQ(fake.times_calls, 0);
    EXPECT_EQ(fake.tick_asks, 0);
  }
}

TEST_F(Etime, ProcessorCountChoosesThePath) {
  const struct {
    long processors;
    bool resource_usage;
  } counts[] = {{0, false}, {1, false}, {-2, false}, {2, true}, {64, true}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.processors);
    SetUp();
    processor_count = -1;
    fake.processors = c.processors;
    read();
    EXPECT_EQ(fake.rusage_calls, c.resource_usage ? 1 : 0);
    EXPECT_EQ(fake.times_calls, c.resource_usage ? 0 : 1);
  }
}

TEST_F(Etime, ProcessorCountIsAskedOnceAndKept) {
  fake.processors = 4;
  read();
  fake.processors = 1;  // a later answer would change the path, were it asked
  read();
  read();
  EXPECT_EQ(fake.processor_asks, 1);
  EXPECT_EQ(fake.rusage_calls, 3);
  EXPECT_EQ(fake.times_calls, 0);
}

TEST_F(Etime, FailedProcessorCountIsAskedAgain) {
  fake.processors = -1;
  read();
  EXPECT_EQ(fake.processor_asks, 1);
  EXPECT_EQ(fake.times_calls, 1);

  fake.processors = 8;
  read();
  read();
  EXPECT_EQ(fake.processor_asks, 2);
  EXPECT_EQ(fake.rusage_calls, 2);
}

TEST_F(Etime, ProcessTimesPathAsksTicksPerSecondForEachElement) {
  fake.processors = 1;
  fake.tick_answers[0] = 100;
  fake.tick_answers[1] = 50;
  read();
  EXPECT_EQ(fake.tick_asks, 2);
  EXPECT_EQ(tarray[0], 1234.0f / 100.0f);
  EXPECT_EQ(tarray[1], 56.0f / 50.0f);
  read();
  EXPECT_EQ(fake.tick_asks, 4);
  EXPECT_EQ(fake.processor_asks, 1);
}

// A reading that the system refuses ends the run with one line naming the clock, the call and the
// cause, rather than passing for a time.
TEST_F(Etime, RefusedReadingEndsTheRun) {
  const struct {
    long processors;  // chooses the call that is made, and so the one that fails
    int error;
    const char* call;
  } refusals[] = {
      {2, EFAULT, "getrusage"},
      {1, EFAULT, "times"},
      {0, EINVAL, "times"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.call);
    SetUp();
    processor_count = -1;
    fake.processors = refusal.processors;
    fake.error = refusal.error;
    const auto r = testing_support::run_in_child([&] {
      const float reading = read();
      std::printf("read %a\n", static_cast<double>(reading));
    });
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) << "status " << r.status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string cause = std::string("processor-time clock: ") + refusal.call + ": " +
                              std::strerror(refusal.error) + "\n";
    EXPECT_TRUE(r.err.ends_with(cause)) << r.err;
  }
}

// times answers with the elapsed ticks, which can read as -1 without any failure.
TEST_F(Etime, ElapsedTicksOfMinusOneAreNoFailure) {
  fake.processors = 1;
  fake.elapsed = static_cast<clock_t>(-1);
  errno = EINTR;  // left over from earlier calls: the clock must not take it for this call's
  EXPECT_EQ(read(), 12.90000057220458984375f);
}

float user_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<float>(static_cast<double>(usage.ru_utime.tv_sec) +
                            static_cast<double>(usage.ru_utime.tv_usec) / 1.0e6);
}

TEST(EtimeOnThisMachine, ReadingsFollowTheProcessTime) {
  float first[2], second[2];
  const float before = user_seconds();
  const float t1 = suite::etime(first);
  // Enough user time that the second reading must move.
  volatile double sink = 0;
  while (user_seconds() < before + 0.05f)
    for (int n = 0; n < 100000; ++n) sink = sink + 1.0;
  const float t2 = suite::etime(second);
  const float after = user_seconds();

  EXPECT_LT(t1, t2);
  if (sysconf(_SC_NPROCESSORS_CONF) > 1) {
    EXPECT_EQ(first[1], 0.0f);
    EXPECT_EQ(second[1], 0.0f);
    EXPECT_EQ(t1, first[0]);
    EXPECT_EQ(t2, second[0]);
    EXPECT_GE(t1, before);
    EXPECT_LE(t2, after);
  } else {
    EXPECT_EQ(t1, first[1] + first[0]);
    EXPECT_EQ(t2, second[1] + second[0]);
  }
}

}  // namespace
