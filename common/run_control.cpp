#include "run_control.hpp"

#include <cpuid.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace suite {
namespace {

// The processor's feature words (leaf 1: ECX in the high half, EDX in the low), read once.
std::uint64_t processor_features() {
  static const std::uint64_t features = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::uint64_t{0};
    return (std::uint64_t{ecx} << 32) | edx;
  }();
  return features;
}

// The suite asks for nothing beyond the x86-64 baseline, so the check always passes.
constexpr std::uint64_t required_features = 0;

constexpr unsigned flush_to_zero_bit = 0x8000;
constexpr unsigned denormals_are_zero_bit = 0x0040;

}  // namespace

void set_flush_to_zero() {
  if ((processor_features() & required_features) != required_features) return;
  _mm_setcsr(_mm_getcsr() | flush_to_zero_bit | denormals_are_zero_bit);
}

void stop_run() {
  // Every record is already out; a failing close can still report a write the system had deferred.
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF)
    fail_run("close of standard output", errno);
  std::exit(EXIT_SUCCESS);
}

void fail_run(std::string_view operation, int error) {
  char line[512];
  const std::string_view program = program_invocation_short_name;
  const std::string_view cause = std::strerror(error);
  std::size_t n = 0;
  for (std::string_view part : {program, std::string_view{": "}, operation, std::string_view{": "}, cause}) {
    const std::size_t take = std::min(part.size(), sizeof line - 1 - n);
    std::memcpy(line + n, part.data(), take);
    n += take;
  }
  line[n++] = '\n';
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, n);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace suite
