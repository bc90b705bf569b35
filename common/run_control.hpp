#pragma once
// The start and the end of a run.

namespace suite {

// Sets flush-to-zero and denormals-are-zero (MXCSR bits 15 and 6) for the rest of the run.
void set_flush_to_zero();

// Ends the run: writes nothing, closes standard output and exits with status 0.
[[noreturn]] void stop_run();

}  // namespace suite
