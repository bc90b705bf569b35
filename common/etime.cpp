#include "etime.hpp"

#include <unistd.h>

#include <cerrno>

#include "run_control.hpp"

namespace suite {
namespace {

// -1 until the system has answered; a failed request (-1) leaves it unasked for the next call.
std::atomic<std::int32_t> processor_count{-1};

int getrusage_self(int who, rusage* usage) { return ::getrusage(who, usage); }

constexpr clock_calls system_calls{&::sysconf, &getrusage_self, &::times};

}  // namespace

float etime_using(const clock_calls& calls, std::atomic<std::int32_t>& count, float tarray[2]) {
  std::int32_t processors = count.load(std::memory_order_relaxed);
  if (processors == -1) {
    processors = static_cast<std::int32_t>(calls.sysconf(_SC_NPROCESSORS_CONF));
    count.exchange(processors);
  }
  if (processors > 1) {
    // User time only: on a machine of several processors the system time is not counted.
    rusage usage{};
    if (calls.getrusage(RUSAGE_SELF, &usage) != 0) fail_run("processor-time clock: getrusage", errno);
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec) / 1.0e6;
    tarray[1] = 0.0f;
    tarray[0] = static_cast<float>(seconds);
  } else {
    tms process{};
    // The elapsed ticks that times returns may themselves read as -1; only errno tells a failure.
    errno = 0;
    if (calls.times(&process) == static_cast<clock_t>(-1) && errno != 0)
      fail_run("processor-time clock: times", errno);
    tarray[0] = static_cast<float>(process.tms_utime) / static_cast<float>(calls.sysconf(_SC_CLK_TCK));
    tarray[1] = static_cast<float>(process.tms_stime) / static_cast<float>(calls.sysconf(_SC_CLK_TCK));
  }
  return tarray[1] + tarray[0];
}

float etime(float tarray[2]) { return etime_using(system_calls, processor_count, tarray); }

}  // namespace suite
