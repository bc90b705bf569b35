#pragma once
// The start and the end of a run.

#include <string_view>

namespace suite {

// Sets flush-to-zero and denormals-are-zero (MXCSR bits 15 and 6) for the rest of the run.
void set_flush_to_zero();

// Ends the run: writes nothing, closes standard output and exits with status 0.
[[noreturn]] void stop_run();

// Ends the run when something it cannot go on without has failed (standard output, the clock):
// one diagnostic line on standard error naming the failed operation and the cause, then exit
// status 1.
[[noreturn]] void fail_run(std::string_view operation, int error);

}  // namespace suite
