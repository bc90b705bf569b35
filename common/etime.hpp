#pragma once
// The processor-time clock: how much processor time the process has used so far, in seconds.
// It fills the two elements (user time, and system time or 0) and returns their 4-byte sum. A
// reading that the system refuses would pass for a time, so it ends the run with a diagnostic, as
// a failed write does.

#include <sys/resource.h>
#include <sys/times.h>

#include <atomic>
#include <cstdint>

namespace suite {

float etime(float tarray[2]);

// The clock with its system calls and its processor count passed in, so that both paths can be
// driven with chosen figures.
struct clock_calls {
  long (*sysconf)(int name);
  int (*getrusage)(int who, rusage* usage);
  clock_t (*times)(tms* buffer);
};
float etime_using(const clock_calls& calls, std::atomic<std::int32_t>& processor_count, float tarray[2]);

}  // namespace suite
